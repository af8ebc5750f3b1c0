// MD5 and digest answers over the platform's MD5 (libmd natively, BCrypt under Wine): the same
// table in both builds.

#include "sip/md5.h"
#include "sip/sip_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace didud::sip {
namespace {

struct Md5Case {
    const char* input;
    const char* hex;
};

// RFC 1321's test suite.
const Md5Case kMd5Cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, KnownVectors) {
    const Md5Hasher md5 = PlatformMd5();
    for (const Md5Case& c : kMd5Cases) {
        EXPECT_EQ(Md5Hex(md5, c.input), c.hex) << "MD5(\"" << c.input << "\")";
    }
}

// RFC 2617 section 3.5: the published example (its method and URI are HTTP's, the arithmetic
// is the same).
TEST(Digest, PublishedExampleWithQop) {
    const auto challenge =
        ParseDigestChallenge("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                             "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                             "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    ASSERT_TRUE(challenge.has_value());
    EXPECT_TRUE(challenge->qopAuth);
    EXPECT_FALSE(challenge->stale);
    DigestRequest r;
    r.user = "Mufasa";
    r.password = "Circle Of Life";
    r.method = "GET";
    r.uri = "/dir/index.html";
    r.cnonce = "0a4f113b";
    r.nc = 1;
    EXPECT_EQ(DigestResponse(*challenge, r, PlatformMd5()), "6629fae49393a05397450978507c4ef1");
    const std::string header = DigestAuthorization(*challenge, r, PlatformMd5());
    EXPECT_NE(header.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos);
    EXPECT_NE(header.find("nc=00000001"), std::string::npos);
    EXPECT_NE(header.find("cnonce=\"0a4f113b\""), std::string::npos);
    EXPECT_NE(header.find("qop=auth"), std::string::npos);
    EXPECT_NE(header.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos);
    EXPECT_EQ(header.find("Circle"), std::string::npos) << "the password stays out";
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
    const Md5Hasher md5 = PlatformMd5();
    const std::string ha1 = Md5Hex(md5, "Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = Md5Hex(md5, "REGISTER:sip:example.net");
    EXPECT_EQ(DigestResponse(*challenge, r, md5), Md5Hex(md5, ha1 + ":abc:" + ha2));
    const std::string header = DigestAuthorization(*challenge, r, md5);
    EXPECT_EQ(header.find("nc="), std::string::npos);
    EXPECT_EQ(header.find("opaque"), std::string::npos);
}

struct ChallengeCase {
    const char* value;
    bool usable;
    bool stale;
    bool qop;
};

const ChallengeCase kChallenges[] = {
    {"Digest realm=\"a\", nonce=\"n\"", true, false, false},
    {"digest REALM=\"a\",NONCE=\"n\",algorithm=md5", true, false, false},
    {"Digest realm=\"a\", nonce=\"n\", stale=TRUE, qop=\"auth\"", true, true, true},
    {"Digest realm=\"a\", nonce=\"n\", stale=false", true, false, false},
    {"Digest realm=\"a\", nonce=\"n\", qop=\"auth-int\"", false, false, false},
    {"Digest realm=\"a\", nonce=\"n\", algorithm=SHA-256", false, false, false},
    {"Digest realm=\"a\", nonce=\"n\", algorithm=MD5-sess", false, false, false},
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
        if (parsed && c.usable) {
            EXPECT_EQ(parsed->stale, c.stale) << c.value;
            EXPECT_EQ(parsed->qopAuth, c.qop) << c.value;
        }
    }
    EXPECT_EQ(ParseDigestChallenge("Digest realm=\"with \\\"quotes\\\"\", nonce=n1")->realm,
              "with \"quotes\"");
}

} // namespace
} // namespace didud::sip
