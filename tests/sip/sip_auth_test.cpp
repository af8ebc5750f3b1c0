// The challenges of one request chain, answered per realm: rows of challenges in the order the
// servers send them, and what the chain does with each.

#include "sip/sip_auth.h"

#include <gtest/gtest.h>

#include <regex>

#include <string>
#include <vector>

namespace didud::sip {
namespace {

using Result = ChallengeState::Result;

// Drives ChallengeState through tables of 401 and 407 responses, built as raw SIP text and parsed
// with ParseReceived, feeding each one to Answer against a single request that collects the
// credentials. The first table checks the Result of every challenge in a chain. It then checks how
// many Authorization and Proxy-Authorization headers the request ends with, and that the password
// appears in no header value. A separate test shows a later Authorize on a copied request counting
// the nonce count up. The second table puts several WWW-Authenticate values in one 401 and checks
// which realm and algorithm each Authorization answers with.
struct Challenge {
    int code;              // 401 or 407
    const char* challenge; // header values, one per line
};

// One chain: results has one entry per challenge, matched by index; the two counts are checked
// only after the last challenge, on the request that every Answer call in the chain has modified.
struct ChainCase {
    const char* name;
    std::vector<Challenge> challenges;
    std::vector<Result> results;
    int authorizations;      // Authorization headers on the last request
    int proxyAuthorizations; // Proxy-Authorization headers on the last request
};

// The stale challenge keeps the proxy realm but brings a new nonce, and the two PBX challenges
// differ by realm so both can sit in one 401.
const char* const kProxyA = "Digest realm=\"proxy\", nonce=\"a1\", qop=\"auth\"";
const char* const kProxyAStale = "Digest realm=\"proxy\", nonce=\"a2\", stale=TRUE";
const char* const kPbxB = "Digest realm=\"pbx\", nonce=\"b1\"";
const char* const kPbxC = "Digest realm=\"pbx2\", nonce=\"c1\"";

// Answering the same realm again without stale means the credentials were refused. After the first
// answer, a stale nonce is answered three more times, and the fourth stale challenge gets
// CannotAnswer. Each realm leaves one header on the request however often it was answered, so five
// proxy challenges still end with one Proxy-Authorization.
const ChainCase kChains[] = {
    {"one realm", {{401, kPbxB}}, {Result::Answered}, 1, 0},
    {"proxy then the PBX behind it",
     {{407, kProxyA}, {401, kPbxB}},
     {Result::Answered, Result::Answered},
     1,
     1},
    {"the same realm again",
     {{407, kProxyA}, {407, kProxyA}},
     {Result::Answered, Result::WrongCredentials},
     0,
     1},
    {"the same realm again after another",
     {{407, kProxyA}, {401, kPbxB}, {401, kPbxB}},
     {Result::Answered, Result::Answered, Result::WrongCredentials},
     1,
     1},
    {"a stale nonce is answered again, a few times",
     {{407, kProxyA},
      {407, kProxyAStale},
      {407, kProxyAStale},
      {407, kProxyAStale},
      {407, kProxyAStale}},
     {Result::Answered, Result::Answered, Result::Answered, Result::Answered, Result::CannotAnswer},
     0,
     1},
    {"two realms in one 401", {{401, "BOTH"}}, {Result::Answered}, 2, 0},
    {"another scheme", {{401, "Basic realm=\"x\""}}, {Result::CannotAnswer}, 0, 0},
    {"an algorithm the line does not know",
     {{401, "Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256"}},
     {Result::UnknownAlgorithm},
     0,
     0},
};

// Builds a complete response whose header name follows the code: 407 gives Proxy-Authenticate and
// any other code WWW-Authenticate. The value "BOTH" is a marker replaced by two headers, one for
// each PBX realm.
ReceivedMessage ChallengeResponse(int code, const std::string& challenge) {
    const std::string name = code == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
    std::string headers = name + ": " + challenge + "\r\n";
    if (challenge == "BOTH") {
        headers = name + ": " + kPbxB + "\r\n" + name + ": " + kPbxC + "\r\n";
    }
    const std::string bytes =
        "SIP/2.0 " + std::to_string(code) +
        " Challenge\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK1\r\n"
        "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>;tag=2\r\n"
        "Call-ID: c\r\nCSeq: 1 INVITE\r\n" +
        headers + "Content-Length: 0\r\n\r\n";
    // A parse failure is recorded as a test failure, and an empty ReceivedMessage is returned so
    // the caller's loop still runs and reports the remaining rows.
    const auto parsed = ParseReceived(bytes);
    EXPECT_TRUE(parsed.has_value()) << bytes;
    return parsed.value_or(ReceivedMessage{});
}

// Counts headers whose name equals name exactly, so the same header spelt in another case is not
// counted.
int Count(const SipMessage& m, const char* name) {
    int n = 0;
    for (const SipHeader& h : m.headers) {
        n += h.name == name ? 1 : 0;
    }
    return n;
}

TEST(ChallengeState, EachRealmOnceAndEveryCredentialOnEachRequest) {
    Credentials credentials{"alice", "s3cret", PlatformDigestHasher(),
                            [] { return std::string("cn"); }};
    for (const ChainCase& c : kChains) {
        // Each case gets its own ChallengeState and request, so no realm or nonce carries over
        // between rows; only the credentials are shared.
        ChallengeState chain;
        SipMessage request;
        request.isRequest = true;
        request.method = "INVITE";
        request.uri = "sip:+4930123@127.0.0.1";
        // Every challenge is answered against the same request, so whatever a later Answer adds or
        // replaces sits beside what the earlier ones left.
        for (std::size_t i = 0; i < c.challenges.size(); ++i) {
            const Result r =
                chain.Answer(ChallengeResponse(c.challenges[i].code, c.challenges[i].challenge),
                             request, credentials);
            EXPECT_EQ(r, c.results[i]) << c.name << ", challenge " << i;
        }
        EXPECT_EQ(Count(request, "Authorization"), c.authorizations) << c.name;
        EXPECT_EQ(Count(request, "Proxy-Authorization"), c.proxyAuthorizations) << c.name;
        // Every header value is searched for the password text, so a plain password in any header
        // fails the case.
        for (const SipHeader& h : request.headers) {
            EXPECT_EQ(h.value.find("s3cret"), std::string::npos);
        }
    }
}

// Answer puts nc=00000001 on the first request. Authorize on a copy turned into a BYE, with no new
// challenge, must give nc=00000002, so the chain keeps counting uses of the nonce across requests.
TEST(ChallengeState, ANonceUsedAgainCountsUp) {
    Credentials credentials{"alice", "s3cret", PlatformDigestHasher(),
                            [] { return std::string("cn"); }};
    ChallengeState chain;
    SipMessage first;
    first.isRequest = true;
    first.method = "INVITE";
    first.uri = "sip:x@y";
    ASSERT_EQ(chain.Answer(ChallengeResponse(407, kProxyA), first, credentials), Result::Answered);
    EXPECT_NE(first.Find("Proxy-Authorization")->find("nc=00000001"), std::string::npos);
    SipMessage bye = first;
    bye.method = "BYE";
    chain.Authorize(bye, credentials);
    EXPECT_NE(bye.Find("Proxy-Authorization")->find("nc=00000002"), std::string::npos);
}

// answers are compared in the order of the request's Authorization headers, and Answers collects
// only headers that name both a realm and an algorithm.
struct OfferCase {
    const char* name;
    std::vector<const char*> challenges; // WWW-Authenticate values of one 401, top first
    Result result;
    std::vector<const char*> answers; // "realm algorithm" of each Authorization, in order
};

// The server's order decides, not a preference for SHA-256. An algorithm the line cannot make is
// skipped for the next one of the same realm. A challenge with no algorithm is answered as MD5. If
// one realm has nothing known, no Authorization is added at all, even for a realm that could be
// answered.
const OfferCase kOffers[] = {
    {"SHA-256 above MD5",
     {"Digest realm=\"r\", nonce=\"1\", algorithm=SHA-256, qop=\"auth\"",
      "Digest realm=\"r\", nonce=\"1\", algorithm=MD5, qop=\"auth\""},
     Result::Answered,
     {"r SHA-256"}},
    {"MD5 above SHA-256: the server's order holds",
     {"Digest realm=\"r\", nonce=\"1\", algorithm=MD5",
      "Digest realm=\"r\", nonce=\"1\", algorithm=SHA-256"},
     Result::Answered,
     {"r MD5"}},
    {"an unknown one on top is passed over",
     {"Digest realm=\"r\", nonce=\"1\", algorithm=SHA-512-256, qop=\"auth\"",
      "Digest realm=\"r\", nonce=\"1\", algorithm=SHA-256-sess, qop=\"auth\""},
     Result::Answered,
     {"r SHA-256-sess"}},
    {"two realms, each its own choice",
     {"Digest realm=\"a\", nonce=\"1\", algorithm=SHA-256", "Digest realm=\"b\", nonce=\"2\"",
      "Digest realm=\"a\", nonce=\"1\", algorithm=MD5"},
     Result::Answered,
     {"a SHA-256", "b MD5"}},
    {"a realm with nothing the line knows",
     {"Digest realm=\"a\", nonce=\"1\", algorithm=SHA-256",
      "Digest realm=\"b\", nonce=\"2\", algorithm=SHA-512-256"},
     Result::UnknownAlgorithm,
     {}},
    {"another scheme beside digest is passed over",
     {"Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"1\", algorithm=SHA-256"},
     Result::Answered,
     {"r SHA-256"}},
};

std::vector<std::string> Answers(const SipMessage& m) {
    std::vector<std::string> out;
    // The greedy .* makes the second group the last algorithm= in the value. A value without
    // algorithm= is skipped, so the "b MD5" row also shows the line naming MD5 when the challenge
    // named none.
    const std::regex parts("realm=\"([^\"]*)\".*algorithm=([A-Za-z0-9-]+)");
    for (const SipHeader& h : m.headers) {
        std::smatch match;
        if (h.name == "Authorization" && std::regex_search(h.value, match, parts)) {
            out.push_back(match[1].str() + " " + match[2].str());
        }
    }
    return out;
}

TEST(ChallengeState, EachRealmAnswersTheTopmostChallengeItKnows) {
    Credentials credentials{"alice", "s3cret", PlatformDigestHasher(),
                            [] { return std::string("cn"); }};
    for (const OfferCase& c : kOffers) {
        std::string headers;
        // Headers are written in the table's order, so the first one listed is the topmost.
        for (const char* challenge : c.challenges) {
            headers += std::string("WWW-Authenticate: ") + challenge + "\r\n";
        }
        const auto response = ParseReceived(
            "SIP/2.0 401 Challenge\r\nVia: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK1\r\n"
            "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>;tag=2\r\n"
            "Call-ID: c\r\nCSeq: 1 REGISTER\r\n" +
            headers + "Content-Length: 0\r\n\r\n");
        ASSERT_TRUE(response.has_value()) << c.name;
        ChallengeState chain;
        SipMessage request;
        request.isRequest = true;
        request.method = "REGISTER";
        request.uri = "sip:127.0.0.1";
        EXPECT_EQ(chain.Answer(*response, request, credentials), c.result) << c.name;
        EXPECT_EQ(Answers(request), std::vector<std::string>(c.answers.begin(), c.answers.end()))
            << c.name;
        // Only an UnknownAlgorithm result is turned into the user-facing text, which names the
        // unknown algorithm and not the SHA-256 that realm a could have used.
        if (c.result == Result::UnknownAlgorithm) {
            EXPECT_EQ(UnknownAlgorithmText(chain.UnknownAlgorithms()),
                      "The server asks for a digest this line cannot make (SHA-512-256)");
        }
    }
}

} // namespace
} // namespace didud::sip
