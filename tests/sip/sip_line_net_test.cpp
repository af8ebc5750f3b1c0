// The line on the networks users have: behind a NAT (the address the server saw registered in
// our Contact, the mapping kept open), several servers for one name (moving on when one fails,
// looking the name up again) and the words that say why the line is not reachable.

#include "tests/sip/sip_line_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud {
namespace {

using sip::SipMessage;
using testing::LineHarness;
using Words = std::vector<std::string>;

// The server's answer as a NAT in front of us makes it: it saw another address and port.
std::string SeenAs(const LineHarness& h, const SipMessage& request, int code,
                   const std::string& received, const std::string& rport) {
    std::string r = h.Response(request, code, "OK", "srv");
    const std::string ours = "rport;received=127.0.0.1";
    r.replace(r.find(ours), ours.size(), "rport=" + rport + ";received=" + received);
    return r;
}

// Collects every Contact header in order, since a REGISTER that moves the binding carries the new
// Contact and the dropped one side by side.
std::vector<std::string> ContactsOf(const SipMessage& m) {
    std::vector<std::string> out;
    for (const sip::SipHeader& h : m.headers) {
        if (h.name == "Contact") {
            out.push_back(h.value);
        }
    }
    return out;
}

TEST(SipLineNat, RegistersAgainWithTheAddressTheServerSawAndDropsTheOldContact) {
    LineHarness h;
    h.Up();
    const SipMessage first = h.Last();
    h.Receive(SeenAs(h, first, 200, "203.0.113.9", "40123"));
    ASSERT_EQ(h.SentWords(), (Words{"REGISTER", "REGISTER"}));
    const SipMessage again = h.Last();
    EXPECT_EQ(*again.Find("Call-ID"), *first.Find("Call-ID"));
    EXPECT_EQ(*again.Find("CSeq"), "2 REGISTER");
    EXPECT_EQ(ContactsOf(again),
              (Words{"<sip:alice@203.0.113.9:40123>", "<sip:alice@127.0.0.1:5062>;expires=0"}));
    // Over UDP later requests name the public address in Via too.
    EXPECT_EQ(again.Find("Via")->rfind("SIP/2.0/UDP 203.0.113.9:40123;", 0), 0U);
    EXPECT_EQ(h.line->State(), SipLineState::Ready) << "the first binding holds meanwhile";

    // The server agrees now: nothing more, and the call names the public address.
    h.sent.clear();
    h.Receive(SeenAs(h, again, 200, "203.0.113.9", "40123"));
    EXPECT_TRUE(h.sent.empty());
    h.Command("CALL +4930123");
    const SipMessage invite = h.Last();
    EXPECT_EQ(ContactsOf(invite), Words{"<sip:alice@203.0.113.9:40123>"});
}

TEST(SipLineNat, WhatTheServerSawIsFollowedOnlyWhereItDiffers) {
    const struct {
        const char* name;
        const char* received;
        const char* rport;
        std::size_t registers;
    } cases[] = {
        {"the same address and port", "127.0.0.1", "5062", 1},
        {"another port only", "127.0.0.1", "61000", 2},
        {"another address only", "198.51.100.4", "5062", 2},
    };
    for (const auto& c : cases) {
        LineHarness h;
        h.Up();
        h.Receive(SeenAs(h, h.Last(), 200, c.received, c.rport));
        EXPECT_EQ(h.SentWords().size(), c.registers) << c.name;
    }
}

TEST(SipLineNat, AServerThatSeesUsElsewhereEveryTimeIsNotFollowedForEver) {
    LineHarness h;
    h.Up();
    // Ten 200s, each with a new port, answer the newest request in turn. The line follows only the
    // first two, then stays Ready on what it has.
    for (int port = 40000; port < 40010; ++port) {
        h.Receive(SeenAs(h, h.Last(), 200, "203.0.113.9", std::to_string(port)));
    }
    EXPECT_EQ(h.SentWords().size(), 3U) << "the first REGISTER and two more";
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
}

TEST(SipLineNat, ANewConnectionStartsFromItsOwnAddress) {
    LineHarness h;
    h.Up();
    h.Receive(SeenAs(h, h.Last(), 200, "203.0.113.9", "40123"));
    // The learned public address belongs to the connection: after an error and a fresh
    // OnNetworkUp, the Contact falls back to the local address.
    h.line->OnNetworkError("connection refused");
    h.sent.clear();
    h.Up();
    EXPECT_EQ(ContactsOf(h.Last()), Words{"<sip:alice@127.0.0.1:5062>"});
}

TEST(SipLineKeepAlive, OverUdpAPingEvery25sWhileRegistered) {
    LineHarness h;
    h.Up();
    // The REGISTER is never answered here, so 60 s pass with no registration and no pings. The
    // second Up starts over.
    h.Advance(60000);
    EXPECT_TRUE(h.pings.empty()) << "not registered yet";
    h.sent.clear();
    h.Up();
    h.Answer(h.Last(), 200, "OK", "srv", "Expires: 600\r\n");
    // Pings are timed from the moment the 200 arrived, here 60000 ms, so 80 s later they stand at
    // 85000, 110000 and 135000.
    const std::int64_t registered = h.now;
    h.Advance(80000);
    EXPECT_EQ(h.pings, (std::vector<std::int64_t>{registered + 25000, registered + 50000,
                                                  registered + 75000}));
    h.line->OnNetworkError("network error");
    h.Advance(60000);
    EXPECT_EQ(h.pings.size(), 3U) << "none without a network";
}

SipAccount OverTcp() {
    SipAccount a = testing::TestAccount();
    a.transport = SipTransport::Tcp;
    return a;
}

TEST(SipLineKeepAlive, OverAStreamThePongKeepsTheConnectionAndItsAbsenceReopensIt) {
    LineHarness h(OverTcp());
    h.Up();
    h.Answer(h.Last(), 200, "OK", "srv", "Expires: 600\r\n");
    // Over TCP pings are far apart: 120 s bring only one, and it leaves no earlier than 96 s after
    // the start.
    h.Advance(120000);
    ASSERT_EQ(h.pings.size(), 1U);
    EXPECT_GE(h.pings[0], 96000);
    // A bare CRLF from the server counts as the pong. Arriving within the wait, it answers the
    // ping, so the 20 s that follow bring no reconnect.
    h.Receive("\r\n"); // the pong
    h.Advance(20000);
    EXPECT_TRUE(h.reconnects.empty());

    h.Advance(120000);
    ASSERT_EQ(h.pings.size(), 2U);
    // No CRLF follows the second ping, so once kPongWaitMs has passed the line asks its owner to
    // reconnect, giving the reason shown.
    h.Advance(sip::KeepAlive::kPongWaitMs);
    EXPECT_EQ(h.reconnects, Words{"no answer from the server"});
}

// Both ways the REGISTER can fail end in one tryNextServer call, whose reason text tells them
// apart. The 32 s cover the whole wait for an answer.
TEST(SipLineServers, NoAnswerAnd503MoveToTheNextServer) {
    const struct {
        const char* name;
        int code; // 0: no answer at all
        const char* reason;
    } cases[] = {
        {"no answer to REGISTER", 0, "no answer from the server"},
        {"503 to REGISTER", 503, "the server answered 503"},
    };
    for (const auto& c : cases) {
        LineHarness h;
        h.Up();
        if (c.code == 0) {
            h.Advance(32000);
        } else {
            h.Answer(h.Last(), c.code, "Service Unavailable", "srv");
        }
        EXPECT_EQ(h.nextServer, Words{c.reason}) << c.name;
    }
}

TEST(SipLineServers, TheNextServerIsRegisteredAtWhileTheLineSaysConnecting) {
    LineHarness h;
    h.Up();
    h.Advance(32000);
    ASSERT_EQ(h.nextServer.size(), 1U);
    // The owner reports the change of server. The line goes back to Connecting with no reason left
    // from the failure, then registers afresh once the new connection is up.
    h.line->OnServerChange(h.nextServer[0]);
    EXPECT_EQ(h.line->State(), SipLineState::Connecting);
    EXPECT_EQ(h.line->StateReason(), "");
    h.sent.clear();
    h.line->OnNetworkUp("127.0.0.1:5064", "127.0.0.2:5060");
    ASSERT_EQ(h.SentWords(), Words{"REGISTER"});
    h.line->OnReceived(h.Response(h.Last(), 200, "OK", "srv", "Expires: 600\r\n"),
                       "127.0.0.2:5060");
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
}

TEST(SipLineServers, AnInviteUnansweredOrRefusedWith503MovesOnAfterTheCallEnds) {
    // Here 0 stands for no answer at all. Either failure of the INVITE moves to the next server
    // once and still reports an outcome for the call.
    for (const int code : {0, 503}) {
        LineHarness h;
        h.Ready();
        h.Command("CALL +4930123");
        if (code == 0) {
            h.Advance(32000);
        } else {
            h.Answer(h.Last(), code, "Service Unavailable", "srv");
        }
        EXPECT_EQ(h.nextServer.size(), 1U) << code;
        ASSERT_FALSE(h.outcomes.empty()) << code;
    }
}

TEST(SipLineServers, EachRegistrationCycleLooksTheNameUpAgain) {
    LineHarness h;
    h.Up();
    EXPECT_EQ(h.lookUps, 0) << "the owner has just looked it up";
    h.Answer(h.Last(), 200, "OK", "srv", "Expires: 120\r\n");
    // Expires 120 puts the refresh at 60 s. Each refresh cycle asks the owner to look the name up
    // once more, so the count grows by one per cycle.
    h.Advance(60000);
    EXPECT_EQ(h.lookUps, 1);
    h.Answer(h.LastOf("REGISTER").value(), 200, "OK", "srv", "Expires: 120\r\n");
    h.Advance(60000);
    EXPECT_EQ(h.lookUps, 2);
}

TEST(SipLineReason, NotReachableSaysWhyInAFewWords) {
    const struct {
        const char* name;
        bool registerWithServer;
        int code; // -1: a network error; 0: no answer
        const char* reason;
    } cases[] = {
        {"network error", true, -1, "connection refused"},
        {"no answer to REGISTER", true, 0, "no answer from the server"},
        {"server error", true, 500, "the server answered 500"},
        {"no answer to OPTIONS", false, 0, "no answer from the server"},
    };
    for (const auto& c : cases) {
        SipAccount account = testing::TestAccount();
        account.registerWithServer = c.registerWithServer;
        LineHarness h(account);
        h.Up();
        // -1 stands for a network error, 0 for 32 s of silence, and any other code is the server's
        // final answer. The last case runs the OPTIONS mode.
        if (c.code < 0) {
            h.line->OnNetworkError("connection refused");
        } else if (c.code == 0) {
            h.Advance(32000);
        } else {
            h.Answer(h.Last(), c.code, "Server Error", "srv");
        }
        EXPECT_EQ(h.line->State(), SipLineState::NotReachable) << c.name;
        EXPECT_EQ(h.line->StateReason(), c.reason) << c.name;
    }
    LineHarness ready;
    ready.Ready();
    EXPECT_EQ(ready.line->StateReason(), "");
}

TEST(SipLineReason, ACallWhileNotReachableEndsWithTheSameWords) {
    LineHarness h;
    h.Up();
    h.line->OnNetworkError("connection refused");
    // The call ends at once with one outcome that names the server's address and the same reason
    // the line shows.
    h.Command("CALL +4930123");
    ASSERT_EQ(h.outcomes.size(), 1U);
    EXPECT_EQ(h.outcomes[0], "Could not reach 127.0.0.1:5060: connection refused");
}

} // namespace
} // namespace didud
