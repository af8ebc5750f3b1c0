// Client transactions on their own: when they send again, when they give up, what they pass up.

#include "sip/sip_transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud::sip {
namespace {

SipMessage Request(const std::string& method) {
    SipMessage m;
    m.isRequest = true;
    m.method = method;
    m.uri = "sip:x@127.0.0.1";
    m.Add("Via", "SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK1;rport");
    m.Add("From", "<sip:a@b>;tag=1");
    m.Add("To", "<sip:x@127.0.0.1>");
    m.Add("Call-ID", "c");
    m.Add("CSeq", "1 " + method);
    return m;
}

SipMessage Response(const std::string& method, int code) {
    SipMessage m = Request(method);
    m.isRequest = false;
    m.status = code;
    m.reason = "R";
    m.Set("To", "<sip:x@127.0.0.1>;tag=2");
    return m;
}

struct TimerRun {
    std::vector<std::int64_t> sends;
    std::int64_t timedOutAt = -1;
};

// Runs the transaction's deadlines up to `until`, each handled `lateBy` ms after it fell due;
// `provisionalAt` delivers a 180 then.
TimerRun Drive(ClientTransaction& t, std::int64_t until, std::int64_t provisionalAt = -1,
               std::int64_t lateBy = 0) {
    TimerRun run;
    std::int64_t now = 0;
    while (true) {
        auto next = t.NextDeadline();
        if (provisionalAt >= 0 && (!next || *next > provisionalAt)) {
            now = provisionalAt;
            t.OnResponse(Response(t.Method(), 180), now);
            provisionalAt = -1;
            continue;
        }
        if (!next || *next > until) {
            break;
        }
        now = *next + lateBy;
        const auto result = t.OnTimer(now);
        if (!result.send.empty()) {
            run.sends.push_back(now);
        }
        if (result.timedOut) {
            run.timedOutAt = now;
        }
    }
    return run;
}

TEST(ClientTransaction, TimersOverUdpAndTcp) {
    struct Case {
        const char* method;
        bool reliable;
        std::int64_t provisionalAt;
        std::vector<std::int64_t> sends;
        std::int64_t timedOutAt;
    };
    const Case cases[] = {
        {"INVITE", false, -1, {500, 1500, 3500, 7500, 15500, 31500}, 32000},
        {"INVITE", false, 2000, {500, 1500}, -1},
        {"INVITE", true, -1, {}, 32000},
        {"OPTIONS",
         false,
         -1,
         {500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500},
         32000},
        {"BYE", false, 2000, {500, 1500, 6000, 10000, 14000, 18000, 22000, 26000, 30000}, 32000},
        {"REGISTER", true, -1, {}, 32000},
    };
    for (const Case& c : cases) {
        ClientTransaction t(Request(c.method), c.reliable, 0);
        const TimerRun run = Drive(t, 100000, c.provisionalAt);
        EXPECT_EQ(run.sends, c.sends) << c.method << " reliable " << c.reliable;
        EXPECT_EQ(run.timedOutAt, c.timedOutAt) << c.method << " reliable " << c.reliable;
    }
}

// On a busy machine the timer comes late: the schedule must not drift with it, and the last
// retransmission, due half a second before Timer B, must not be lost when both are due at once.
TEST(ClientTransaction, ALateTimerKeepsTheRetransmissionSchedule) {
    struct Case {
        std::int64_t lateBy;
        std::vector<std::int64_t> sends;
        std::int64_t timedOutAt;
    };
    const Case cases[] = {
        {300, {800, 1800, 3800, 7800, 15800, 31800}, 32300},
        {700, {1200, 2200, 4200, 8200, 16200, 32200}, 32200},
    };
    for (const Case& c : cases) {
        ClientTransaction t(Request("INVITE"), false, 0);
        const TimerRun run = Drive(t, 100000, -1, c.lateBy);
        EXPECT_EQ(run.sends, c.sends) << "late by " << c.lateBy;
        EXPECT_EQ(run.timedOutAt, c.timedOutAt) << "late by " << c.lateBy;
    }
}

TEST(ClientTransaction, AnInviteFinalIsAckedAndItsRetransmissionsAbsorbed) {
    ClientTransaction t(Request("INVITE"), false, 0);
    EXPECT_TRUE(t.Matches(*TypeMessage(Response("INVITE", 486))));
    EXPECT_FALSE(t.Matches(*TypeMessage(Response("CANCEL", 200))));
    auto first = t.OnResponse(Response("INVITE", 486), 100);
    EXPECT_TRUE(first.passUp);
    const auto ack = ParseMessage(first.send);
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->method, "ACK");
    EXPECT_EQ(*ack->Find("CSeq"), "1 ACK");
    EXPECT_EQ(*ack->Find("Via"), *t.Request().Find("Via"));
    EXPECT_EQ(TagOf(*ack->Find("To")), "2");
    auto again = t.OnResponse(Response("INVITE", 486), 200);
    EXPECT_FALSE(again.passUp);
    EXPECT_EQ(again.send, first.send);
    // Timer D: 32 s over UDP, then the transaction is gone.
    EXPECT_FALSE(t.OnTimer(32099).timedOut);
    EXPECT_FALSE(t.Terminated());
    t.OnTimer(32100);
    EXPECT_TRUE(t.Terminated());
}

TEST(ClientTransaction, EveryInvite2xxGoesUp) {
    ClientTransaction t(Request("INVITE"), false, 0);
    EXPECT_TRUE(t.OnResponse(Response("INVITE", 200), 10).passUp);
    EXPECT_TRUE(t.OnResponse(Response("INVITE", 200), 20).passUp);
    EXPECT_FALSE(t.OnResponse(Response("INVITE", 180), 30).passUp);
    EXPECT_TRUE(t.OnResponse(Response("INVITE", 200), 40).send.empty());
    // Even after a failure: the owner must ACK it and hang up.
    ClientTransaction failed(Request("INVITE"), false, 0);
    failed.OnResponse(Response("INVITE", 486), 10);
    EXPECT_TRUE(failed.OnResponse(Response("INVITE", 200), 20).passUp);
}

} // namespace
} // namespace didud::sip
