// Exchanges an earlier version of the line got wrong, each as the server plays it: a second
// realm's challenge, the granted registration time, calls coming in, responses that are not
// ours, peer text that reaches the log, the account's user name on the wire, and a stream lost
// or broken while the phone rings.

#include "tests/sip/sip_line_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace didud {
namespace {

using sip::SipMessage;
using testing::LineHarness;
using Words = std::vector<std::string>;

// Replaces only the first match of from. If from is absent, find yields npos and
// std::string::replace throws std::out_of_range, so every caller must pass text that contains it.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The proxy realm offers qop=auth and the pbx realm offers none. The two challenges differ in
// realm, header name and nonce, so each credential can be told apart in the resent INVITE.
const char* kProxyChallenge =
    "Proxy-Authenticate: Digest realm=\"proxy\", nonce=\"p1\", qop=\"auth\"\r\n";
const char* kPbxChallenge = "WWW-Authenticate: Digest realm=\"pbx\", nonce=\"b1\"\r\n";

// Each challenge resends the INVITE with the next CSeq: 1 to 2 after the 407, then 2 to 3 after
// the 401. The third INVITE must carry the proxy answer again next to the new pbx answer.
TEST(SipLineFaults, EachRealmIsAnsweredOnceAndAllCredentialsTravelTogether) {
    LineHarness h;
    h.Ready();
    h.Command("CALL +4930123");
    h.Answer(h.Last(), 407, "Proxy Authentication Required", "p", kProxyChallenge);
    const SipMessage second = h.Last();
    ASSERT_NE(second.Find("Proxy-Authorization"), nullptr);
    h.Answer(second, 401, "Unauthorized", "b", kPbxChallenge);
    const SipMessage third = h.Last();
    ASSERT_EQ(third.method, "INVITE");
    EXPECT_EQ(*third.Find("CSeq"), "3 INVITE");
    ASSERT_NE(third.Find("Proxy-Authorization"), nullptr);
    ASSERT_NE(third.Find("Authorization"), nullptr);
    EXPECT_NE(third.Find("Proxy-Authorization")->find("realm=\"proxy\""), std::string::npos);
    EXPECT_NE(third.Find("Authorization")->find("realm=\"pbx\""), std::string::npos);
    // A challenge that is answered leaves the line Ready, because only a repeated challenge counts
    // as a failure.
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
    h.Answer(third, 180, "Ringing");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");

    // The same realm challenging again (not stale) is a wrong password.
    h.Answer(third, 487, "Request Terminated");
    h.Command("CALL +4930123");
    h.Answer(h.Last(), 407, "Proxy Authentication Required", "p", kProxyChallenge);
    // A second 407 for the already answered realm "proxy" is what moves the line to AuthFailed.
    h.Answer(h.Last(), 407, "Proxy Authentication Required", "p", kProxyChallenge);
    EXPECT_EQ(h.line->LastCallOutcome(), "Wrong user name or password");
    EXPECT_EQ(h.line->State(), SipLineState::AuthFailed);
    h.notes.clear();
    // While AuthFailed the line answers no PING, which is why notes stays empty.
    h.Command("PING");
    EXPECT_TRUE(h.notes.empty());

    // The next successful registration shows the credentials work: the line is ready again.
    h.sent.clear();
    // After this wait a refresh REGISTER must have gone out. Its 200 OK is what clears AuthFailed.
    h.Advance(300000);
    const auto refresh = h.LastOf("REGISTER");
    ASSERT_TRUE(refresh.has_value());
    h.Answer(*refresh, 200, "OK", "srv");
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
    h.Command("PING");
    EXPECT_EQ(h.notes, Words{"PONG"});
}

// With registerWithServer off, OPTIONS probes take the place of REGISTER. Here a 200 to an OPTIONS
// is the success that ends AuthFailed.
TEST(SipLineFaults, WithoutRegistrationAWrongPasswordLapsesForTheNextAlert) {
    SipAccount account = testing::TestAccount();
    account.registerWithServer = false;
    LineHarness h(account);
    h.Ready();
    h.Command("CALL +4930123");
    h.Answer(h.Last(), 407, "Proxy Authentication Required", "p", kProxyChallenge);
    h.Answer(h.Last(), 407, "Proxy Authentication Required", "p", kProxyChallenge);
    EXPECT_EQ(h.line->State(), SipLineState::AuthFailed);
    // The server keeps answering OPTIONS meanwhile.
    for (int i = 0; i < 10; ++i) {
        h.Advance(30000);
        if (const auto options = h.LastOf("OPTIONS")) {
            h.Answer(*options, 200, "OK", "srv");
        }
    }
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
    // The states log must also end in Ready, not just the line's current state.
    EXPECT_EQ(h.states.back(), SipLineState::Ready);
}

// Each case gives the 2xx's extra headers and the expected refresh time, which is half the seconds
// granted to our binding.
struct GrantCase {
    const char* extra;      // the 2xx's Contact and Expires lines
    std::int64_t refreshMs; // when the refresh goes out
};

// The cases trace as follows: 120 s gives 60000. NAT-rewritten 60 s gives 30000. Our 100 s, not
// the 3600 s on port 50621, gives 50000. Our contact's 200 s beats Expires 900 and gives 100000.
// The bob binding is not ours, so Expires 80 gives 40000. A lone Expires 90 gives 45000. With
// nothing granted the wait is 300000.
const GrantCase kGrants[] = {
    {"Contact: <sip:alice@127.0.0.1:5062>;expires=120\r\n", 60000},
    // A registrar behind NAT rewrites our Contact: its one binding is ours.
    {"Contact: <sip:alice@203.0.113.9:40000>;expires=60\r\n", 30000},
    // Our binding beside a longer one whose port starts like ours.
    {"Contact: <sip:alice@127.0.0.1:5062>;expires=100, "
     "<sip:alice@127.0.0.1:50621>;expires=3600\r\n",
     50000},
    {"Contact: <sip:alice@192.0.2.5>;expires=3000\r\nContact: <sip:alice@127.0.0.1:5062>;"
     "expires=200\r\nExpires: 900\r\n",
     100000},
    {"Contact: <sip:alice@192.0.2.5>;expires=3000, <sip:bob@127.0.0.1:5062>;expires=20\r\n"
     "Expires: 80\r\n",
     40000},
    {"Expires: 90\r\n", 45000},
    {"", 300000},
};

TEST(SipLineFaults, TheRefreshFollowsTheTimeGrantedToOurBinding) {
    for (const GrantCase& c : kGrants) {
        LineHarness h;
        h.Up();
        h.Answer(h.Last(), 200, "OK", "srv", c.extra);
        ASSERT_EQ(h.line->State(), SipLineState::Ready) << c.extra;
        // Clearing sent first means only the refresh itself is looked for.
        h.sent.clear();
        // Nothing may go out one second early, and exactly one REGISTER must go out at the
        // expected moment.
        h.Advance(c.refreshMs - 1000);
        EXPECT_TRUE(h.sent.empty()) << c.extra;
        h.Advance(1000);
        EXPECT_EQ(h.SentWords(), Words{"REGISTER"}) << c.extra;
    }
}

// An empty toTag builds a new call from outside any dialog. A tag places the INVITE inside the
// dialog whose local tag it names.
std::string IncomingInvite(const std::string& callId, const std::string& toTag) {
    return "INVITE sip:alice@127.0.0.1:5062 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKin\r\n"
           "From: <sip:bob@127.0.0.1>;tag=b\r\nTo: <sip:alice@127.0.0.1>" +
           (toTag.empty() ? "" : ";tag=" + toTag) + "\r\nCall-ID: " + callId +
           "\r\nCSeq: 5 INVITE\r\nContent-Length: 0\r\n\r\n";
}

TEST(SipLineFaults, CallsThatComeInAreBusyAndReInvitesKeepTheDialog) {
    LineHarness h;
    h.Ready();
    h.Receive(IncomingInvite("in-1", ""));
    // A new incoming call is refused with 486. Its Allow header must still advertise INVITE and
    // UPDATE.
    ASSERT_EQ(h.SentWords(), Words{"486 (INVITE)"});
    const std::string allow = *h.Last().Find("Allow");
    EXPECT_NE(allow.find("INVITE"), std::string::npos);
    EXPECT_NE(allow.find("UPDATE"), std::string::npos);

    // Inside our answered call: a re-INVITE and an UPDATE get 488, and the call goes on.
    h.Command("CALL +4930123");
    const SipMessage invite = h.Last();
    h.Answer(invite, 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n");
    h.sent.clear();
    // The re-INVITE uses our From tag as its To tag and the far tag "far" given by Answer. It
    // keeps the same Call-ID, so it matches our dialog.
    const std::string ourTag = sip::TagOf(*invite.Find("From"));
    const std::string callId = *invite.Find("Call-ID");
    std::string reInvite =
        Replaced(Replaced(IncomingInvite(callId, ourTag), "tag=b", "tag=far"), "bob@", "+49@");
    h.Receive(reInvite);
    // Both the request line and the CSeq method are rewritten, so the UPDATE is a consistent
    // request with CSeq 6.
    h.Receive(Replaced(Replaced(reInvite, "INVITE sip", "UPDATE sip"), "5 INVITE", "6 UPDATE"));
    EXPECT_EQ(h.SentWords(), (Words{"488 (INVITE)", "488 (UPDATE)"}));
    EXPECT_TRUE(h.line->CallsActive());
    h.Command("SET CALL 1 STATUS FINISHED");
    EXPECT_EQ(h.SentWords().back(), "BYE");

    h.sent.clear();
    // INFO outside any dialog gets 405, and its Allow list must equal the one sent with the 486.
    h.Receive(Replaced(Replaced(IncomingInvite("in-2", ""), "INVITE sip", "INFO sip"), "5 INVITE",
                       "5 INFO"));
    ASSERT_EQ(h.SentWords(), Words{"405 (INFO)"});
    EXPECT_EQ(*h.Last().Find("Allow"), allow);
}

TEST(SipLineFaults, AResponseWithAnotherCSeqIsNotOurs) {
    LineHarness h;
    h.Ready();
    h.Command("CALL +4930123");
    const SipMessage invite = h.Last();
    h.Answer(invite, 180, "Ringing");
    h.sent.clear();
    // The 200 is built for the INVITE, but its CSeq is changed from 1 to 7. It matches no
    // transaction, so it must draw no ACK and leave the call ringing.
    h.Receive(Replaced(h.Response(invite, 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n"),
                       "CSeq: 1 INVITE", "CSeq: 7 INVITE"));
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(h.line->Counters().droppedUnmatched, 1U);
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");

    h.Answer(invite, 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n");
    ASSERT_EQ(h.SentWords(), Words{"ACK"});
    // The ACK reuses the INVITE's CSeq 1, and the BYE that follows takes the next number, 2.
    EXPECT_EQ(*h.Last().Find("CSeq"), "1 ACK");
    h.Command("SET CALL 1 STATUS FINISHED");
    ASSERT_EQ(h.SentWords(), (Words{"ACK", "BYE"}));
    EXPECT_EQ(*h.Last().Find("CSeq"), "2 BYE");
}

TEST(SipLineFaults, AResponseWhoseViaIsNotOursIsDropped) {
    LineHarness h;
    h.Ready();
    h.Command("CALL +4930123");
    const SipMessage invite = h.Last();
    const std::string ringing = h.Response(invite, 180, "Ringing");
    // The three Via cases are: another sent-by port; a foreign Via stacked on top; and a second
    // Via value joined by a comma inside the same header. Each must be dropped, so no status past
    // ROUTING appears.
    const std::string cases[] = {
        Replaced(ringing, "127.0.0.1:5062", "127.0.0.1:5999"),
        Replaced(ringing, "Via: ", "Via: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bKother\r\nVia: "),
        Replaced(ringing, ";received=127.0.0.1",
                 ";received=127.0.0.1, SIP/2.0/UDP 192.0.2.9;branch=z9hG4bKx"),
    };
    for (const std::string& bytes : cases) {
        h.Receive(bytes);
    }
    EXPECT_EQ(h.notes, Words{"CALL 1 STATUS ROUTING"});
    h.Receive(ringing);
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");
}

TEST(SipLineFaults, PeerTextReachesTheLogAndTheOutcomeWithoutControlCharacters) {
    LineHarness h;
    h.Ready();
    h.Command("CALL +4930123");
    // The reason phrase hides a carriage return, a fake log line and an escape sequence after
    // "Gone".
    h.Answer(h.Last(), 480, "Gone\r131226-060000 > SIP registered\x1b[2J");
    const std::string outcome = h.line->LastCallOutcome();
    // The outcome and every log line must lose CR, LF and ESC, while the outcome still keeps "480
    // Gone".
    EXPECT_EQ(outcome.find_first_of("\r\n\x1b"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("480 Gone"), std::string::npos);
    for (const std::string& line : h.logs) {
        EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
    }
}

// An @ in the user name is percent-escaped as %40 in To, Contact and From, so the URI still has a
// single @.
TEST(SipLineFaults, TheUserNameIsEscapedInEveryUri) {
    SipAccount account = testing::TestAccount();
    account.user = "alice@example.com";
    LineHarness h(account);
    h.Up();
    const SipMessage reg = h.Last();
    EXPECT_EQ(*reg.Find("To"), "<sip:alice%40example.com@127.0.0.1>");
    EXPECT_EQ(*reg.Find("Contact"), "<sip:alice%40example.com@127.0.0.1:5062>");
    h.Answer(reg, 401, "Unauthorized", "srv",
             "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n");
    // The digest user name is a quoted string: it keeps the name as typed.
    EXPECT_NE(h.Last().Find("Authorization")->find("username=\"alice@example.com\""),
              std::string::npos);
    h.Answer(h.Last(), 200, "OK", "srv");
    h.Command("CALL +4930123");
    // rfind with position 0 checks that From starts with the escaped URI, so any tag can follow
    // it.
    EXPECT_EQ(h.Last().Find("From")->rfind("<sip:alice%40example.com@127.0.0.1>", 0), 0U);
}

SipAccount TcpAccount() {
    SipAccount account = testing::TestAccount();
    account.transport = didud::SipTransport::Tcp;
    return account;
}

// The call is left ringing after a 180, and the INVITE is returned so responses and CANCELs can be
// compared with it.
SipMessage RingingCall(LineHarness& h) {
    h.Ready();
    h.Command("CALL +4930123");
    const SipMessage invite = h.Last();
    h.Answer(invite, 180, "Ringing");
    return invite;
}

TEST(SipLineFaults, AStreamLostWhileRingingIsCancelledOnceReconnected) {
    LineHarness h(TcpAccount());
    const SipMessage invite = RingingCall(h);
    h.sent.clear();
    // Losing the stream neither ends the call nor changes its status.
    h.line->OnNetworkError("connection reset");
    EXPECT_TRUE(h.line->CallsActive());
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");
    // The hang-up cannot be sent without a connection, so the call stays active until the stream
    // is back.
    h.Command("SET CALL 1 STATUS FINISHED");
    EXPECT_TRUE(h.line->CallsActive());
    h.line->OnNetworkUp("127.0.0.1:5077", testing::kServer);
    const auto cancel = h.LastOf("CANCEL");
    ASSERT_TRUE(cancel.has_value());
    // The CANCEL must copy the INVITE's Via and CSeq number so the server can match it. Only the
    // 487 to the INVITE ends the call.
    EXPECT_EQ(*cancel->Find("Via"), *invite.Find("Via"));
    EXPECT_EQ(*cancel->Find("CSeq"), "1 CANCEL");
    EXPECT_TRUE(h.line->CallsActive());
    h.Answer(*cancel, 200, "OK");
    h.Answer(invite, 487, "Request Terminated");
    EXPECT_FALSE(h.line->CallsActive());
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");

    // Never reconnected: the call is over at the three-minute guard.
    LineHarness g(TcpAccount());
    RingingCall(g);
    g.line->OnNetworkError("connection reset");
    // 170 s in, the call is still active. At 180 s it has failed.
    g.Advance(170000);
    EXPECT_TRUE(g.line->CallsActive());
    g.Advance(10000);
    EXPECT_FALSE(g.line->CallsActive());
    EXPECT_EQ(g.notes.back(), "CALL 1 STATUS FAILED");
}

TEST(SipLineFaults, TwoContentLengthsMakeAMessageMalformed) {
    LineHarness h;
    h.Ready();
    h.Command("CALL +4930123");
    const std::string ringing = h.Response(h.Last(), 180, "Ringing");
    // A second Content-Length with another value makes the 180 malformed. It is counted as
    // droppedMalformed and the status stays ROUTING.
    h.Receive(Replaced(ringing, "Content-Length: 0", "Content-Length: 0\r\nContent-Length: 4"));
    EXPECT_EQ(h.notes, Words{"CALL 1 STATUS ROUTING"});
    EXPECT_EQ(h.line->Counters().droppedMalformed, 1U);
}

TEST(SipLineFaults, AStreamThatCannotBeFramedIsClosedAndOpenedAgain) {
    LineHarness h(TcpAccount());
    const SipMessage invite = RingingCall(h);
    const std::string busy = h.Response(invite, 486, "Busy Here");
    // A Content-Length of "many" cannot be parsed, so the stream cannot be framed. The line asks
    // its owner once to reconnect and ignores the 486 that follows in the same bytes.
    h.Receive("SIP/2.0 100 Trying\r\nContent-Length: many\r\n\r\n" + busy);
    EXPECT_EQ(h.reconnects.size(), 1U);
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");
    // The owner closes the connection and opens a new one: the call that rang is cancelled.
    h.line->OnNetworkError(h.reconnects.front());
    h.sent.clear();
    h.line->OnNetworkUp("127.0.0.1:5078", testing::kServer);
    // On the new connection the line registers first and then cancels the call that was ringing.
    EXPECT_EQ(h.SentWords(), (Words{"REGISTER", "CANCEL"}));
}

} // namespace
} // namespace didud
