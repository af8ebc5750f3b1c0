// The size rule of a line on UDP (RFC 3261 section 18.1.1): requests within 1300 bytes go as
// datagrams, bigger ones over TCP to the same server. The worst account a user may realistically
// have shows where the INVITE ends up: a long user name with characters to escape, a long server
// name, and a proxy and a PBX behind it each asking for SHA-256 credentials with long nonces.

#include "sip/sip_udp_size.h"
#include "tests/sip/sip_line_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace didud {
namespace {

using sip::SipMessage;
using testing::LineHarness;

constexpr const char* kLongServer =
    "sip-registrar-eu-central-1.voice.telephony-provider.example.com";

SipAccount WorstAccount() {
    SipAccount a = testing::TestAccount();
    a.server = kLongServer;
    // 128 bytes; '@' and '#' are escaped in URIs, the quote and backslash in the digest's name.
    std::string user;
    while (user.size() < 128) {
        user += "gamer.name@home#\"";
    }
    a.user = user.substr(0, 128);
    return a;
}

std::string Challenge(const char* header, const char* realm) {
    return std::string(header) + ": Digest realm=\"" + realm + "\", nonce=\"" +
           std::string(96, 'N') + "\", opaque=\"" + std::string(32, 'o') +
           "\", algorithm=SHA-256, qop=\"auth\"\r\n";
}

bool WentOverStream(const LineHarness& h, std::size_t index) {
    return std::find(h.overStream.begin(), h.overStream.end(), index) != h.overStream.end();
}

class SipUdpSize : public ::testing::Test {
protected:
    // Rings with the worst account: the first INVITE, the one with the proxy's credentials, and
    // the one with both realms' credentials.
    void ChallengeTwice() {
        h.Ready();
        h.Command("CALL +4930123456789");
        const SipMessage first = h.Last();
        h.Answer(first, 407, "Proxy Authentication Required", "far",
                 Challenge("Proxy-Authenticate", "proxy.telephony-provider.example.com"));
        const SipMessage second = h.Last();
        h.Answer(second, 401, "Unauthorized", "far",
                 Challenge("WWW-Authenticate", "pbx.telephony-provider.example.com"));
    }

    std::vector<std::size_t> InviteIndexes() const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < h.sent.size(); ++i) {
            if (h.sent[i].rfind("INVITE ", 0) == 0) {
                out.push_back(i);
            }
        }
        return out;
    }

    LineHarness h{WorstAccount()};
};

TEST_F(SipUdpSize, AnInviteOver1300BytesGoesOverTcpWithItsViaSayingSo) {
    ChallengeTwice();
    const auto invites = InviteIndexes();
    ASSERT_EQ(invites.size(), 3U);
    for (std::size_t n = 0; n < invites.size(); ++n) {
        const std::string& bytes = h.sent[invites[n]];
        const bool big = bytes.size() > sip::kUdpRequestLimit;
        std::printf("[ figure ] INVITE %zu of the worst account: %zu bytes, over %s\n", n + 1,
                    bytes.size(), WentOverStream(h, invites[n]) ? "TCP" : "UDP");
        EXPECT_EQ(WentOverStream(h, invites[n]), big) << "INVITE " << n + 1;
        EXPECT_EQ(bytes.find(big ? "Via: SIP/2.0/TCP " : "Via: SIP/2.0/UDP "), bytes.find("Via: "))
            << "INVITE " << n + 1;
    }
    EXPECT_FALSE(WentOverStream(h, invites.front())) << "a plain INVITE fits a datagram";
    EXPECT_TRUE(WentOverStream(h, invites.back())) << "two realms' credentials do not";
    // The Contact keeps our UDP address: requests to us still come as datagrams.
    const auto last = sip::ParseMessage(h.sent[invites.back()]);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->Find("Contact")->find("transport="), std::string::npos);

    // The ordinary account's INVITE with SHA-256 credentials, for comparison.
    LineHarness plain;
    plain.Ready();
    plain.Command("CALL +4930123456789");
    plain.Answer(plain.Last(), 407, "Proxy Authentication Required", "far",
                 Challenge("Proxy-Authenticate", "proxy.example.com"));
    std::printf("[ figure ] INVITE with one realm's SHA-256 credentials, short names: %zu bytes\n",
                plain.sent.back().size());
    EXPECT_TRUE(plain.overStream.empty());
}

// Its answers come over that stream; its CANCEL follows it there, on the INVITE's branch, and so
// does the ACK of the final response.
TEST_F(SipUdpSize, TheCancelAndAckFollowTheInviteOverTcp) {
    ChallengeTwice();
    const SipMessage invite = h.Last();
    ASSERT_TRUE(sip::ViaSaysTcp(invite));
    h.line->OnReceivedOverStream(h.Response(invite, 180, "Ringing"), testing::kServer);
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");
    h.Command("SET CALL 1 STATUS FINISHED");
    const SipMessage cancel = h.Last();
    ASSERT_EQ(cancel.method, "CANCEL");
    EXPECT_TRUE(WentOverStream(h, h.sent.size() - 1));
    EXPECT_EQ(*cancel.Find("Via"), *invite.Find("Via"));
    h.line->OnReceivedOverStream(h.Response(cancel, 200, "OK"), testing::kServer);
    h.line->OnReceivedOverStream(h.Response(invite, 487, "Request Terminated"), testing::kServer);
    EXPECT_EQ(h.Last().method, "ACK");
    EXPECT_TRUE(WentOverStream(h, h.sent.size() - 1));
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
}

// A server that takes no TCP: the INVITE that had no answer yet goes again as a datagram (RFC 3261
// section 18.1.1), and so do later big requests.
TEST_F(SipUdpSize, WhenTcpIsRefusedTheBigInviteGoesOverUdp) {
    ChallengeTwice();
    const std::size_t before = h.sent.size();
    h.line->OnStreamError("connection refused");
    ASSERT_EQ(h.sent.size(), before + 1);
    const SipMessage again = h.Last();
    EXPECT_EQ(again.method, "INVITE");
    EXPECT_FALSE(WentOverStream(h, h.sent.size() - 1));
    EXPECT_FALSE(sip::ViaSaysTcp(again));
    h.Answer(again, 180, "Ringing");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");
}

} // namespace
} // namespace didud
