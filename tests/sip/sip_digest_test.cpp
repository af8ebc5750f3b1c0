// MD5, SHA-256 and digest answers over the platform's hashes (libmd natively, BCrypt under Wine):
// the same table in both builds.

#include "sip/digest_hash.h"
#include "sip/sip_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace didud::sip {
namespace {

// Checks the digest code against fixed expected values. Raw MD5 and SHA-256 hashes go through
// HashHex with PlatformDigestHasher. Published example inputs in four algorithms give full
// Authorization values from DigestAuthorization, and DigestResponse is checked with and without
// qop. A last table feeds ParseDigestChallenge a range of header values and records which give a
// usable challenge, with its stale and qopAuth flags. Every hash goes through the platform hasher,
// so each expected value tests both the digest arithmetic and the hash beneath it.
struct HashCase {
    HashAlgorithm algorithm;
    const char* input;
    const char* hex;
};

// RFC 1321's test suite and FIPS 180-2's examples.
const HashCase kHashCases[] = {
    {HashAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {HashAlgorithm::Md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {HashAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {HashAlgorithm::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {HashAlgorithm::Md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {HashAlgorithm::Md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {HashAlgorithm::Md5,
     "1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {HashAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {HashAlgorithm::Sha256, "abc",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {HashAlgorithm::Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

TEST(DigestHash, KnownVectors) {
    const DigestHasher hasher = PlatformDigestHasher();
    for (const HashCase& c : kHashCases) {
        // HashHex must give the lowercase hex of the whole input; the input is printed in quotes
        // so the empty-string row is visible in a failure.
        EXPECT_EQ(HashHex(hasher, c.algorithm, c.input), c.hex) << "\"" << c.input << "\"";
    }
}

// algorithm is the token written into the challenge and expected back in the header; response is
// the quoted response value expected for that algorithm.
struct ExampleCase {
    const char* algorithm;
    const char* response;
};

// RFC 7616 section 3.9.1: the published example in its MD5 and SHA-256 flavours, and the same
// inputs in the "-sess" forms (H(H(A1):nonce:cnonce) as HA1, worked out apart from this code).
const ExampleCase kExamples[] = {
    {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
    {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
    {"MD5-sess", "e783283f46242139c486a698fec7211d"},
    {"SHA-256-sess", "2fd51b3a77ad75bad6afad6003e818d767133c46d9e2749e7f5232ae1ea3efd7"},
};

TEST(Digest, PublishedExamplesInEachAlgorithm) {
    for (const ExampleCase& e : kExamples) {
        // SCOPED_TRACE labels every failure in this iteration with its algorithm.
        SCOPED_TRACE(e.algorithm);
        const auto challenge = ParseDigestChallenge(
            std::string("Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                        "algorithm=") +
            e.algorithm +
            ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
            "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
        ASSERT_TRUE(challenge.has_value());
        // The challenge offers both auth and auth-int; qopAuth is set because auth is among them.
        EXPECT_TRUE(challenge->qopAuth);
        EXPECT_FALSE(challenge->stale);
        DigestRequest r;
        r.user = "Mufasa";
        r.password = "Circle of Life";
        r.method = "GET";
        r.uri = "/dir/index.html";
        r.cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
        // nc 1 must appear in the header as eight zero-padded hex digits, as checked below.
        r.nc = 1;
        const std::string header = DigestAuthorization(*challenge, r, PlatformDigestHasher());
        EXPECT_NE(header.find(std::string("response=\"") + e.response + "\""), std::string::npos)
            << header;
        // The algorithm is expected unquoted and followed by a comma, so it is not the last
        // parameter of the header.
        EXPECT_NE(header.find(std::string("algorithm=") + e.algorithm + ","), std::string::npos);
        EXPECT_NE(header.find("nc=00000001"), std::string::npos);
        EXPECT_NE(header.find("cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\""),
                  std::string::npos);
        // The answer carries the single token auth, unquoted, although the challenge offered two
        // values.
        EXPECT_NE(header.find("qop=auth,"), std::string::npos);
        EXPECT_NE(header.find("opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""),
                  std::string::npos);
        // The password is searched by its first word, so any part of it leaking in that form
        // fails.
        EXPECT_EQ(header.find("Circle"), std::string::npos) << "the password stays out";
    }
}

// RFC 2617 section 3.5: the older published example, without an algorithm named (its method and
// URI are HTTP's, the arithmetic is the same).
TEST(Digest, PublishedExampleWithoutAlgorithm) {
    // No algorithm in the challenge: the response must be the MD5 one, and the header still names
    // algorithm=MD5.
    const auto challenge =
        ParseDigestChallenge("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                             "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                             "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    ASSERT_TRUE(challenge.has_value());
    DigestRequest r;
    r.user = "Mufasa";
    r.password = "Circle Of Life";
    r.method = "GET";
    r.uri = "/dir/index.html";
    r.cnonce = "0a4f113b";
    r.nc = 1;
    EXPECT_EQ(DigestResponse(*challenge, r, PlatformDigestHasher()),
              "6629fae49393a05397450978507c4ef1");
    EXPECT_NE(DigestAuthorization(*challenge, r, PlatformDigestHasher()).find("algorithm=MD5"),
              std::string::npos);
}

// Without qop (RFC 2069 form): MD5(HA1:nonce:HA2), no nc or cnonce in the answer.
TEST(Digest, WithoutQop) {
    const auto challenge =
        ParseDigestChallenge("Digest realm=\"testrealm@host.com\", nonce=\"abc\"");
    ASSERT_TRUE(challenge.has_value());
    DigestRequest r;
    r.user = "Mufasa";
    r.password = "Circle Of Life";
    r.method = "REGISTER";
    r.uri = "sip:example.net";
    const DigestHasher hasher = PlatformDigestHasher();
    // The expected value is computed here from HashHex alone, so DigestResponse is checked against
    // the plain formula rather than a stored hex string.
    const auto md5 = [&](const std::string& text) {
        return HashHex(hasher, HashAlgorithm::Md5, text);
    };
    const std::string ha1 = md5("Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = md5("REGISTER:sip:example.net");
    EXPECT_EQ(DigestResponse(*challenge, r, hasher), md5(ha1 + ":abc:" + ha2));
    const std::string header = DigestAuthorization(*challenge, r, hasher);
    // With no qop no nc is sent, and no opaque appears because the challenge had none.
    EXPECT_EQ(header.find("nc="), std::string::npos);
    EXPECT_EQ(header.find("opaque"), std::string::npos);
}

// usable is whether ParseDigestChallenge returns a value; stale and qop are compared only for
// usable rows.
struct ChallengeCase {
    const char* value;
    bool usable;
    bool stale;
    bool qop;
};

// Scheme and parameter names match in any case, and stale is read as true or false in any case. A
// challenge offering only auth-int gives nothing, and so do one without a nonce, Basic,
// SHA-512-256 and SHA-1. A -sess algorithm is usable with qop=auth but not without qop. A nonce
// may be an unquoted token, and malformed quoting in the realm fails the whole value.
const ChallengeCase kChallenges[] = {
    {"Digest realm=\"a\", nonce=\"n\"", true, false, false},
    {"digest REALM=\"a\",NONCE=\"n\",algorithm=md5", true, false, false},
    {"Digest realm=\"a\", nonce=\"n\", stale=TRUE, qop=\"auth\"", true, true, true},
    {"Digest realm=\"a\", nonce=\"n\", stale=false", true, false, false},
    {"Digest realm=\"a\", nonce=\"n\", qop=\"auth-int\"", false, false, false},
    {"Digest realm=\"a\", nonce=\"n\", algorithm=SHA-256", true, false, false},
    {"Digest realm=\"a\", nonce=\"n\", algorithm=sha-256-SESS, qop=auth", true, false, true},
    {"Digest realm=\"a\", nonce=\"n\", algorithm=MD5-sess", false, false, false},
    {"Digest realm=\"a\", nonce=\"n\", algorithm=SHA-512-256", false, false, false},
    {"Digest realm=\"a\", nonce=\"n\", algorithm=SHA-1", false, false, false},
    {"Digest realm=\"a\"", false, false, false},
    {"Basic realm=\"a\"", false, false, false},
    {"Digest realm=\"a, nonce=\"n\"", false, false, false},
    {"Digest", false, false, false},
    {"", false, false, false},
    {"Digest realm=\"with \\\"quotes\\\"\", nonce=n1", true, false, false},
};

TEST(Digest, ChallengeTable) {
    for (const ChallengeCase& c : kChallenges) {
        const auto parsed = ParseDigestChallenge(c.value);
        EXPECT_EQ(parsed.has_value(), c.usable) << c.value;
        // The parsed check guards the dereference when a row has already failed its has_value
        // comparison.
        if (parsed && c.usable) {
            EXPECT_EQ(parsed->stale, c.stale) << c.value;
            EXPECT_EQ(parsed->qopAuth, c.qop) << c.value;
        }
    }
    // Escaped quotes inside a quoted realm come back unescaped.
    EXPECT_EQ(ParseDigestChallenge("Digest realm=\"with \\\"quotes\\\"\", nonce=n1")->realm,
              "with \"quotes\"");
}

} // namespace
} // namespace didud::sip
