// The challenges of one request chain, answered per realm: rows of challenges in the order the
// servers send them, and what the chain does with each.

#include "sip/sip_auth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud::sip {
namespace {

using Result = ChallengeState::Result;

struct Challenge {
    int code;              // 401 or 407
    const char* challenge; // header values, one per line
};

struct ChainCase {
    const char* name;
    std::vector<Challenge> challenges;
    std::vector<Result> results;
    int authorizations;      // Authorization headers on the last request
    int proxyAuthorizations; // Proxy-Authorization headers on the last request
};

const char* const kProxyA = "Digest realm=\"proxy\", nonce=\"a1\", qop=\"auth\"";
const char* const kProxyAStale = "Digest realm=\"proxy\", nonce=\"a2\", stale=TRUE";
const char* const kPbxB = "Digest realm=\"pbx\", nonce=\"b1\"";
const char* const kPbxC = "Digest realm=\"pbx2\", nonce=\"c1\"";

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
    {"another algorithm",
     {{401, "Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256"}},
     {Result::CannotAnswer},
     0,
     0},
};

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
    const auto parsed = ParseReceived(bytes);
    EXPECT_TRUE(parsed.has_value()) << bytes;
    return parsed.value_or(ReceivedMessage{});
}

int Count(const SipMessage& m, const char* name) {
    int n = 0;
    for (const SipHeader& h : m.headers) {
        n += h.name == name ? 1 : 0;
    }
    return n;
}

TEST(ChallengeState, EachRealmOnceAndEveryCredentialOnEachRequest) {
    Credentials credentials{"alice", "s3cret", PlatformMd5(), [] { return std::string("cn"); }};
    for (const ChainCase& c : kChains) {
        ChallengeState chain;
        SipMessage request;
        request.isRequest = true;
        request.method = "INVITE";
        request.uri = "sip:+4930123@127.0.0.1";
        for (std::size_t i = 0; i < c.challenges.size(); ++i) {
            const Result r =
                chain.Answer(ChallengeResponse(c.challenges[i].code, c.challenges[i].challenge),
                             request, credentials);
            EXPECT_EQ(r, c.results[i]) << c.name << ", challenge " << i;
        }
        EXPECT_EQ(Count(request, "Authorization"), c.authorizations) << c.name;
        EXPECT_EQ(Count(request, "Proxy-Authorization"), c.proxyAuthorizations) << c.name;
        for (const SipHeader& h : request.headers) {
            EXPECT_EQ(h.value.find("s3cret"), std::string::npos);
        }
    }
}

TEST(ChallengeState, ANonceUsedAgainCountsUp) {
    Credentials credentials{"alice", "s3cret", PlatformMd5(), [] { return std::string("cn"); }};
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

} // namespace
} // namespace didud::sip
