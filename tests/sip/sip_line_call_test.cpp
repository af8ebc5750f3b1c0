// Calls over the SIP line as event sequences: what the server answers, what the line sends,
// which Skype words the program reads, and the outcome shown to the user.

#include "sip/sip_digest.h"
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

// Runs the SIP line through LineHarness. Command sends the program's Skype-style commands, Answer
// and Receive feed it responses and requests, and Advance moves the harness clock. Each test reads
// what went out from sent and SentWords, the status lines from notes, and the outcome, state and
// counters from the line. The fixture readies a line and places one call, keeping its INVITE;
// cases needing another start build their own harness. Order matters throughout: each Answer is
// built against the request it is given, and timers fire only as Advance passes them.
class SipCall : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test if the CALL sends anything but one INVITE. sent is cleared so
    // each test sees only what follows, while notes keeps "CALL 1 STATUS ROUTING".
    void SetUp() override {
        h.Ready();
        h.Command("CALL +4930123");
        ASSERT_EQ(h.SentWords(), Words{"INVITE"});
        invite = h.Last();
        h.sent.clear();
    }
    LineHarness h;
    // The first INVITE, kept so responses can be built against it and later requests compared with
    // it.
    SipMessage invite;
};

TEST_F(SipCall, TheInviteCarriesWhatRfc3261Asks) {
    EXPECT_EQ(h.notes, Words{"CALL 1 STATUS ROUTING"});
    EXPECT_EQ(invite.uri, "sip:+4930123@127.0.0.1");
    const auto via = sip::ParseVia(*invite.Find("Via"));
    ASSERT_TRUE(via.has_value());
    // rfind at position 0 checks that the branch begins with the magic cookie.
    EXPECT_EQ(via->branch.rfind("z9hG4bK", 0), 0U);
    EXPECT_EQ(via->sentBy, "127.0.0.1:5062");
    // FindParam is given the Via from its first ';' on, so only the parameters are searched; rport
    // must be present even without a value.
    EXPECT_TRUE(sip::FindParam(invite.Find("Via")->substr(invite.Find("Via")->find(';')), "rport")
                    .has_value());
    EXPECT_EQ(*invite.Find("Max-Forwards"), "70");
    EXPECT_EQ(*invite.Find("CSeq"), "1 INVITE");
    EXPECT_FALSE(sip::TagOf(*invite.Find("From")).empty());
    // The INVITE has a From tag but no To tag, since no dialog exists yet.
    EXPECT_TRUE(sip::TagOf(*invite.Find("To")).empty());
    EXPECT_EQ(*invite.Find("Contact"), "<sip:alice@127.0.0.1:5062>");
    EXPECT_EQ(*invite.Find("Content-Type"), "application/sdp");
    EXPECT_NE(invite.body.find("m=audio "), std::string::npos);
    // The SDP offers payload types 0 and 8, each with its rtpmap line.
    EXPECT_NE(invite.body.find("RTP/AVP 0 8"), std::string::npos);
    EXPECT_NE(invite.body.find("a=rtpmap:0 PCMU/8000"), std::string::npos);
    EXPECT_NE(invite.body.find("a=rtpmap:8 PCMA/8000"), std::string::npos);
    EXPECT_NE(invite.body.find("c=IN IP4 127.0.0.1"), std::string::npos);
    h.Command("GET CALL 1 PARTNER_HANDLE");
    EXPECT_EQ(h.notes.back(), "CALL 1 PARTNER_HANDLE +4930123");
}

// provisionals are answered first and then code. notes hold only the word after "CALL 1 STATUS ",
// and outcome is what LastCallOutcome gives afterwards.
struct FinalCase {
    std::vector<int> provisionals;
    int code;
    const char* reason;
    Words notes;
    const char* outcome;
};

// Final responses without a hang-up of ours: each is ACKed in the INVITE's transaction.
const FinalCase kFinals[] = {
    {{180}, 486, "Busy Here", {"RINGING", "BUSY"}, "Busy"},
    {{}, 600, "Busy Everywhere", {"BUSY"}, "Busy"},
    {{100, 183}, 603, "Decline", {"EARLYMEDIA", "REFUSED"}, "Rejected by the server: 603 Decline"},
    {{}, 403, "Forbidden", {"REFUSED"}, "Rejected by the server: 403 Forbidden"},
    {{183, 180},
     404,
     "Not Found",
     {"EARLYMEDIA", "RINGING", "FAILED"},
     "Rejected by the server: 404 Not Found"},
    {{180, 180},
     480,
     "Temporarily Unavailable",
     {"RINGING", "FAILED"},
     "Rejected by the server: 480 Temporarily Unavailable"},
    {{}, 503, "Service Unavailable", {"FAILED"}, "Rejected by the server: 503 Service Unavailable"},
    {{181, 182},
     487,
     "Request Terminated",
     {"FAILED"},
     "Rejected by the server: 487 Request Terminated"},
};

TEST_F(SipCall, FinalResponsesMapToSkypeWords) {
    for (const FinalCase& c : kFinals) {
        // A fresh harness per row keeps the fixture's call out; its notes and sent are cleared
        // after the CALL so only the responses' effects are compared.
        LineHarness t;
        t.Ready();
        t.Command("CALL +4930123");
        const SipMessage inv = t.Last();
        t.notes.clear();
        t.sent.clear();
        for (int p : c.provisionals) {
            t.Answer(inv, p, "Progress");
        }
        t.Answer(inv, c.code, c.reason);
        Words expected;
        for (const std::string& n : c.notes) {
            expected.push_back("CALL 1 STATUS " + n);
        }
        EXPECT_EQ(t.notes, expected) << c.code;
        ASSERT_EQ(t.SentWords(), Words{"ACK"}) << c.code;
        const SipMessage ack = t.Last();
        // The ACK of a non-2xx final reuses the INVITE's branch, CSeq number and request URI, and
        // takes the To tag the response carried.
        EXPECT_EQ(sip::ParseVia(*ack.Find("Via"))->branch, sip::ParseVia(*inv.Find("Via"))->branch);
        EXPECT_EQ(*ack.Find("CSeq"), "1 ACK");
        EXPECT_EQ(sip::TagOf(*ack.Find("To")), "far");
        EXPECT_EQ(ack.uri, inv.uri);
        EXPECT_EQ(t.line->LastCallOutcome(), c.outcome);
        EXPECT_FALSE(t.line->CallsActive());
        // A retransmitted final gets the same ACK again, and nothing is reported twice.
        t.Answer(inv, c.code, c.reason);
        EXPECT_EQ(t.SentWords(), (Words{"ACK", "ACK"})) << c.code;
        // notes does not grow: the retransmitted final is ACKed but not reported again.
        EXPECT_EQ(t.notes.size(), expected.size());
    }
}

TEST_F(SipCall, NoAnswerRetransmitsWithTimerAThenFailsAtTimerB) {
    std::vector<std::int64_t> sentAt;
    // Samples every 100 ms for 32 s, recording the clock whenever that step sent something.
    for (int ms = 0; ms < 32000; ms += 100) {
        const std::size_t before = h.sent.size();
        h.Advance(100);
        if (h.sent.size() > before) {
            sentAt.push_back(h.now);
        }
    }
    // After the first resend at 500, the gaps between sends double: 1000, 2000, 4000, 8000 and
    // 16000 ms.
    EXPECT_EQ(sentAt, (std::vector<std::int64_t>{500, 1500, 3500, 7500, 15500, 31500}));
    for (const std::string& word : h.SentWords()) {
        EXPECT_EQ(word, "INVITE");
    }
    EXPECT_EQ(h.sent.front(), h.sent.back()) << "retransmissions are the same bytes";
    // One more step takes the clock past the 32 s of the loop, where the transaction gives up.
    h.Advance(100);
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FAILED");
    EXPECT_EQ(h.line->LastCallOutcome(), "No answer from 127.0.0.1:5060");
    // An INVITE that never had a provisional is not cancelled, even long after it failed.
    h.Advance(60000);
    for (const std::string& word : h.SentWords()) {
        EXPECT_NE(word, "CANCEL");
    }
}

TEST_F(SipCall, HangUpWhileRingingCancelsAndEndsFinished) {
    // The 100 carries no To tag, given as the empty last argument.
    h.Answer(invite, 100, "Trying", "");
    h.Answer(invite, 180, "Ringing");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");
    // These 3 s of ringing before the hang-up are what the outcome later reports.
    h.Advance(3000);
    h.Command("SET CALL 1 STATUS FINISHED");
    ASSERT_EQ(h.SentWords(), Words{"CANCEL"});
    const SipMessage cancel = h.Last();
    // A CANCEL copies the INVITE's branch, CSeq number, request URI, To, From and Call-ID, so the
    // server can match it to the INVITE transaction.
    EXPECT_EQ(sip::ParseVia(*cancel.Find("Via"))->branch,
              sip::ParseVia(*invite.Find("Via"))->branch);
    EXPECT_EQ(*cancel.Find("CSeq"), "1 CANCEL");
    EXPECT_EQ(cancel.uri, invite.uri);
    EXPECT_EQ(*cancel.Find("To"), *invite.Find("To"));
    EXPECT_EQ(*cancel.Find("From"), *invite.Find("From"));
    EXPECT_EQ(*cancel.Find("Call-ID"), *invite.Find("Call-ID"));
    EXPECT_NE(h.notes.back(), "CALL 1 STATUS FINISHED") << "not before the call is over";
    // FINISHED comes only with the 487 to the INVITE, not with the 200 to the CANCEL, and that 487
    // is ACKed.
    h.Answer(cancel, 200, "OK");
    h.Answer(invite, 487, "Request Terminated");
    EXPECT_EQ(h.SentWords(), (Words{"CANCEL", "ACK"}));
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
    EXPECT_EQ(h.line->LastCallOutcome(), "Rang for 3 s and hung up");
    // outcomes collects each reported outcome, so one entry shows the call was reported once.
    EXPECT_EQ(h.outcomes, Words{"Rang for 3 s and hung up"});
}

TEST_F(SipCall, HangUpBeforeAnyProvisionalWaitsForOneThenCancels) {
    // No CANCEL may go before any provisional, so the hang-up only marks the call for now.
    h.Command("SET CALL 1 STATUS FINISHED");
    EXPECT_TRUE(h.sent.empty()) << "no CANCEL before a provisional response";
    h.Advance(600); // Timer A still retransmits the INVITE
    EXPECT_EQ(h.SentWords(), Words{"INVITE"});
    // The first provisional releases the held CANCEL at once.
    h.Answer(invite, 100, "Trying", "");
    EXPECT_EQ(h.SentWords(), (Words{"INVITE", "CANCEL"}));
    h.Answer(invite, 180, "Ringing");
    // After our hang-up no progress is reported.
    EXPECT_EQ(h.notes, (Words{"CALL 1 STATUS ROUTING"})) << "nothing after our hang-up";
    h.Answer(invite, 487, "Request Terminated");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
    EXPECT_EQ(h.line->LastCallOutcome(), "Hung up before it rang");
}

TEST_F(SipCall, HangUpBeforeAnyProvisionalEndsAtTimerBWhenNothingComes) {
    h.Command("SET CALL 1 STATUS FINISHED");
    // With no response at all, the hung-up call ends at Timer B as FINISHED, while the outcome
    // still says no answer came.
    h.Advance(32000);
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
    EXPECT_EQ(h.line->LastCallOutcome(), "No answer from 127.0.0.1:5060");
    for (const std::string& word : h.SentWords()) {
        EXPECT_EQ(word, "INVITE");
    }
}

TEST_F(SipCall, NoFinalAfterTheCancelGivesUpAfter32Seconds) {
    h.Answer(invite, 180, "Ringing");
    h.Command("SET CALL 1 STATUS FINISHED");
    // After a CANCEL with no final, the call is still active at 31 s and over by 33 s.
    h.Advance(31000);
    EXPECT_TRUE(h.line->CallsActive());
    h.Advance(2000);
    EXPECT_FALSE(h.line->CallsActive());
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
}

// Record-Route in the order the 2xx lists them; the Route set must come out reversed.
const char* kRouting = "Contact: <sip:bob@10.1.1.1:5080>\r\n"
                       "Record-Route: <sip:p2.example;lr>\r\n"
                       "Record-Route: <sip:p1.example;lr>\r\n";

TEST_F(SipCall, AnsweredCallIsAckedToTheContactWithTheRouteSetThenByed) {
    h.Answer(invite, 180, "Ringing");
    h.Answer(invite, 200, "OK", "far", kRouting);
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS INPROGRESS");
    ASSERT_EQ(h.SentWords(), Words{"ACK"});
    const SipMessage ack = h.Last();
    // Both proxies carry lr, so the request URI is the remote Contact and the Route headers are
    // the Record-Route values reversed.
    EXPECT_EQ(ack.uri, "sip:bob@10.1.1.1:5080");
    EXPECT_EQ(ack.All("Route"), (Words{"<sip:p1.example;lr>", "<sip:p2.example;lr>"}));
    EXPECT_EQ(*ack.Find("CSeq"), "1 ACK");
    // The ACK of a 2xx is a new transaction, so its branch differs from the INVITE's.
    EXPECT_NE(sip::ParseVia(*ack.Find("Via"))->branch, sip::ParseVia(*invite.Find("Via"))->branch);
    EXPECT_EQ(sip::TagOf(*ack.Find("To")), "far");

    // The 2xx again (our ACK was lost): the same ACK again, nothing reported.
    h.Answer(invite, 200, "OK", "far", kRouting);
    // The repeated 2xx gets a byte-identical ACK; notes stays at ROUTING, RINGING and INPROGRESS.
    EXPECT_EQ(h.sent[1], h.sent[0]);
    EXPECT_EQ(h.notes.size(), 3U);

    h.Command("SET CALL 1 STATUS FINISHED");
    const SipMessage bye = h.Last();
    EXPECT_EQ(bye.method, "BYE");
    EXPECT_EQ(bye.uri, "sip:bob@10.1.1.1:5080");
    // The BYE takes the dialog's next CSeq, 2, with the same route set and remote tag.
    EXPECT_EQ(*bye.Find("CSeq"), "2 BYE");
    EXPECT_EQ(bye.All("Route"), (Words{"<sip:p1.example;lr>", "<sip:p2.example;lr>"}));
    EXPECT_EQ(sip::TagOf(*bye.Find("To")), "far");
    EXPECT_EQ(*bye.Find("Call-ID"), *invite.Find("Call-ID"));
    h.Answer(bye, 200, "OK");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
    EXPECT_EQ(h.line->LastCallOutcome(), "Answered and hung up");
}

TEST_F(SipCall, AStrictRouterBecomesTheRequestUri) {
    // A Record-Route without lr is a strict router: its URI becomes the request URI and the remote
    // Contact goes last in the Route list.
    h.Answer(invite, 200, "OK", "far",
             "Contact: <sip:bob@10.1.1.1>\r\nRecord-Route: <sip:strict.example>\r\n");
    const SipMessage ack = h.Last();
    EXPECT_EQ(ack.uri, "sip:strict.example");
    EXPECT_EQ(ack.All("Route"), Words{"<sip:bob@10.1.1.1>"});
}

TEST_F(SipCall, ByeEndsTheCallWhateverTheAnswer) {
    struct ByeCase {
        int code; // 0: no answer at all
        const char* reason;
    };
    // Whatever the BYE's final, or none at all, the call is over: 481, 408 and 500 end it as 200
    // does.
    for (const ByeCase c :
         {ByeCase{200, "OK"}, ByeCase{481, "Call/Transaction Does Not Exist"},
          ByeCase{408, "Request Timeout"}, ByeCase{500, "Server Error"}, ByeCase{0, ""}}) {
        LineHarness t;
        t.Ready();
        t.Command("CALL +4930123");
        t.Answer(t.Last(), 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n");
        t.Command("SET CALL 1 STATUS FINISHED");
        const SipMessage bye = t.Last();
        ASSERT_EQ(bye.method, "BYE");
        if (c.code != 0) {
            t.Answer(bye, c.code, c.reason);
        } else {
            t.Advance(32000);
            // Over UDP an unanswered BYE is sent again; the count takes every send of this harness
            // since it was made.
            EXPECT_GE(t.SentWords().size(), 4U) << "the BYE is retransmitted over UDP";
        }
        EXPECT_EQ(t.notes.back(), "CALL 1 STATUS FINISHED") << c.code;
        EXPECT_FALSE(t.line->CallsActive()) << c.code;
    }
}

TEST_F(SipCall, A2xxCrossingOurCancelIsAckedThenByed) {
    h.Answer(invite, 180, "Ringing");
    h.Command("SET CALL 1 STATUS FINISHED");
    const SipMessage cancel = h.Last();
    // A 200 arriving after our CANCEL is ACKed and then ended with a BYE; the CANCEL's 481 changes
    // nothing.
    h.Answer(invite, 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n");
    h.Answer(cancel, 481, "Call/Transaction Does Not Exist");
    EXPECT_EQ(h.SentWords(), (Words{"CANCEL", "ACK", "BYE"}));
    // The call is never reported INPROGRESS, since the program had already hung up.
    for (const std::string& n : h.notes) {
        EXPECT_NE(n, "CALL 1 STATUS INPROGRESS");
    }
    // The call stays active until the BYE has its final.
    EXPECT_TRUE(h.line->CallsActive());
    h.Answer(h.Last(), 200, "OK");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
}

// The far end answers just as we cancel, then answers the CANCEL and sends its 2xx again until
// the ACK is heard: every 2xx gets the same ACK, the BYE goes once and is retransmitted only
// until its final, and the CANCEL is not sent again once its 200 has come.
TEST_F(SipCall, A2xxCrossingOurCancelOverUdpIsAckedEachTimeAndByedOnce) {
    h.Answer(invite, 180, "Ringing");
    h.Command("SET CALL 1 STATUS FINISHED");
    const SipMessage cancel = h.Last();
    h.Answer(invite, 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n");
    h.Answer(cancel, 200, "OK");
    ASSERT_EQ(h.SentWords(), (Words{"CANCEL", "ACK", "BYE"}));
    const std::string ack = h.sent[1];
    const SipMessage bye = h.Last();
    EXPECT_EQ(*bye.Find("CSeq"), "2 BYE");
    // At 500 ms and again 1000 ms later, Timer E resends the BYE and each repeated 2xx gets an
    // ACK. Once the BYE has its 200, a later 2xx gets only an ACK, and 32 s later nothing more is
    // sent.
    const struct {
        std::int64_t ms; // time passing first
        bool resend2xx;  // then the far end's 2xx again
        bool answerBye;  // or its 200 for the BYE
        Words sentSince; // what the line sends meanwhile
    } steps[] = {
        {500, true, false, {"BYE", "ACK"}}, // Timer E fires, the 2xx comes again
        {1000, true, false, {"BYE", "ACK"}}, {0, false, true, {}},
        {2000, true, false, {"ACK"}},        {32000, false, false, {}},
    };
    // Each step clears sent, advances the clock, then feeds the optional messages and compares
    // what went out in that step alone.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ms);
        h.sent.clear();
        h.Advance(s.ms);
        if (s.resend2xx) {
            h.Answer(invite, 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n");
        }
        if (s.answerBye) {
            h.Answer(bye, 200, "OK");
        }
        EXPECT_EQ(h.SentWords(), s.sentSince);
        // Every ACK sent must be byte-identical to the first one.
        if (!h.sent.empty() && h.SentWords().back() == "ACK") {
            EXPECT_EQ(h.sent.back(), ack);
        }
    }
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
    EXPECT_FALSE(h.line->CallsActive());
}

TEST_F(SipCall, ASecondForkAnsweringIsAckedThenByed) {
    // Each 200 carries its own To tag and Contact, as two forks of the call would.
    h.Answer(invite, 200, "OK", "one", "Contact: <sip:bob@10.1.1.1>\r\n");
    h.Answer(invite, 200, "OK", "two", "Contact: <sip:bob@10.1.1.2>\r\n");
    // The second fork is ACKed and then sent a BYE to its own Contact with its tag; only the first
    // is reported INPROGRESS.
    EXPECT_EQ(h.SentWords(), (Words{"ACK", "ACK", "BYE"}));
    const SipMessage bye = h.Last();
    EXPECT_EQ(sip::TagOf(*bye.Find("To")), "two");
    EXPECT_EQ(bye.uri, "sip:bob@10.1.1.2");
    EXPECT_EQ(h.notes, (Words{"CALL 1 STATUS ROUTING", "CALL 1 STATUS INPROGRESS"}));
}

TEST_F(SipCall, AByeFromTheFarEndIsAnswered200AndEndsTheCall) {
    h.Answer(invite, 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n");
    // The far end's BYE takes our From as its To and the INVITE's Call-ID, so it belongs to the
    // call's dialog.
    const std::string bye = "BYE sip:alice@127.0.0.1:5062 SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKfarbye\r\n"
                            "From: <sip:+4930123@127.0.0.1>;tag=far\r\n"
                            "To: " +
                            *invite.Find("From") + "\r\nCall-ID: " + *invite.Find("Call-ID") +
                            "\r\nCSeq: 7 BYE\r\nContent-Length: 0\r\n\r\n";
    h.Receive(bye);
    // SentWords names a response by its code and, in parentheses, the method it answers.
    EXPECT_EQ(h.SentWords(), (Words{"ACK", "200 (BYE)"}));
    const SipMessage ok = h.Last();
    EXPECT_EQ(*ok.Find("CSeq"), "7 BYE");
    // The 200 echoes the BYE's CSeq and Via branch.
    EXPECT_EQ(sip::ParseVia(*ok.Find("Via"))->branch, "z9hG4bKfarbye");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
    EXPECT_EQ(h.line->LastCallOutcome(), "Answered; the far end hung up");
    // The program's hang-up that crosses it is answered with the call's status.
    h.Command("SET CALL 1 STATUS FINISHED");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FINISHED");
    // No BYE goes out for a call already ended; only the status is reported again.
    EXPECT_EQ(h.SentWords().size(), 2U);
}

TEST_F(SipCall, AChallengeIsAnsweredOnceWithANewInvite) {
    const std::string challenge =
        "Proxy-Authenticate: Digest realm=\"example\", nonce=\"n1\", qop=\"auth\", "
        "opaque=\"op\"\r\n";
    // A 407 is ACKed like any non-2xx final, then the INVITE is sent again with credentials.
    h.Answer(invite, 407, "Proxy Authentication Required", "far", challenge);
    ASSERT_EQ(h.SentWords(), (Words{"ACK", "INVITE"}));
    const SipMessage again = h.Last();
    // Same Call-ID and From, the next CSeq and a new branch: a new transaction in the same call.
    EXPECT_EQ(*again.Find("CSeq"), "2 INVITE");
    EXPECT_EQ(*again.Find("Call-ID"), *invite.Find("Call-ID"));
    EXPECT_EQ(*again.Find("From"), *invite.Find("From"));
    EXPECT_NE(sip::ParseVia(*again.Find("Via"))->branch,
              sip::ParseVia(*invite.Find("Via"))->branch);
    const std::string* auth = again.Find("Proxy-Authorization");
    ASSERT_NE(auth, nullptr);
    EXPECT_EQ(again.Find("Authorization"), nullptr);
    EXPECT_NE(auth->find("username=\"alice\""), std::string::npos);
    EXPECT_NE(auth->find("opaque=\"op\""), std::string::npos);
    EXPECT_NE(auth->find("uri=\"sip:+4930123@127.0.0.1\""), std::string::npos);
    // The response checks out against the password.
    const std::string cnonce = auth->substr(auth->find("cnonce=\"") + 8, 16);
    // The response is recomputed from the challenge's realm, nonce and qop with the account's
    // password and the sent cnonce, and must equal the one sent.
    sip::DigestChallenge c;
    c.realm = "example";
    c.nonce = "n1";
    c.qopAuth = true;
    sip::DigestRequest r;
    r.user = "alice";
    r.password = "s3cret-Pa55";
    r.method = "INVITE";
    r.uri = "sip:+4930123@127.0.0.1";
    r.cnonce = cnonce;
    EXPECT_NE(
        auth->find("response=\"" + sip::DigestResponse(c, r, sip::PlatformDigestHasher()) + "\""),
        std::string::npos);

    // The ACK of a 2xx carries the INVITE's credentials.
    {
        // A separate harness: the ACK of a 2xx to an authorized INVITE copies that INVITE's
        // Proxy-Authorization value.
        LineHarness t;
        t.Ready();
        t.Command("CALL +4930123");
        t.Answer(t.Last(), 407, "Proxy Authentication Required", "far", challenge);
        const SipMessage authorized = t.Last();
        t.Answer(authorized, 200, "OK", "far", "Contact: <sip:bob@10.1.1.1>\r\n");
        const SipMessage ack = t.Last();
        EXPECT_EQ(ack.method, "ACK");
        ASSERT_NE(ack.Find("Proxy-Authorization"), nullptr);
        EXPECT_EQ(*ack.Find("Proxy-Authorization"), *authorized.Find("Proxy-Authorization"));
    }

    // A stale nonce is answered again; the same nonce again means the password is wrong.
    h.Answer(again, 407, "Proxy Authentication Required", "far",
             "Proxy-Authenticate: Digest realm=\"example\", nonce=\"n2\", stale=true\r\n");
    // The stale challenge gives a third INVITE with CSeq 3. The next challenge repeats nonce n1
    // without stale and counts as refused credentials.
    const SipMessage third = h.Last();
    EXPECT_EQ(*third.Find("CSeq"), "3 INVITE");
    h.Answer(third, 407, "Proxy Authentication Required", "far", challenge);
    // The last 407 is ACKed but not answered with another INVITE.
    EXPECT_EQ(h.SentWords(), (Words{"ACK", "INVITE", "ACK", "INVITE", "ACK"}));
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FAILED");
    EXPECT_EQ(h.line->LastCallOutcome(), "Wrong user name or password");
    EXPECT_EQ(h.line->State(), SipLineState::AuthFailed);
    // "s3cret" is the start of the password, so no sent bytes or log line may contain even that
    // part of it.
    for (const std::string& bytes : h.sent) {
        EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    }
    for (const std::string& line : h.logs) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos);
    }
}

TEST_F(SipCall, A401IsAnsweredWithAuthorization) {
    h.Answer(invite, 401, "Unauthorized", "far",
             "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n");
    const SipMessage again = h.Last();
    // A 401 is answered with Authorization only, and the retried call then proceeds as usual.
    ASSERT_NE(again.Find("Authorization"), nullptr);
    EXPECT_EQ(again.Find("Proxy-Authorization"), nullptr);
    h.Answer(again, 180, "Ringing");
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS RINGING");
}

// A server that asks only for a digest the line cannot make: the call fails at once, saying so.
TEST_F(SipCall, AChallengeWithAnUnknownAlgorithmFailsInWords) {
    h.Answer(invite, 401, "Unauthorized", "far",
             "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256\r\n");
    // Only the ACK: with no algorithm it can make, the line sends no second INVITE.
    EXPECT_EQ(h.SentWords(), Words{"ACK"});
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS FAILED");
    // The outcome is the same sentence UnknownAlgorithmText gives for that algorithm.
    EXPECT_EQ(h.line->LastCallOutcome(),
              "The server asks for a digest this line cannot make (SHA-512-256)");
}

TEST_F(SipCall, ResponsesToOldInvitesAndStrangersAreDroppedAndCounted) {
    const std::string stray = h.Response(invite, 180, "Ringing");
    std::string otherBranch = stray;
    // Overwrites nine characters from the cookie with "z9hG4bKzz", changing the two characters
    // after the cookie so no transaction matches the branch.
    otherBranch.replace(otherBranch.find("z9hG4bK"), 9, "z9hG4bKzz");
    h.Receive(otherBranch);
    EXPECT_EQ(h.line->Counters().droppedUnmatched, 1U);
    // The same response from an address other than the server's counts as foreign.
    h.Receive(stray, "127.0.0.1:9999");
    EXPECT_EQ(h.line->Counters().droppedForeign, 1U);
    h.Receive("SIP/2.0 180 Ringing\r\nnonsense\r\n\r\n");
    EXPECT_EQ(h.line->Counters().droppedMalformed, 1U);
    // 70000 bytes is counted as oversized, not as malformed.
    h.Receive(std::string(70000, 'x'));
    EXPECT_EQ(h.line->Counters().droppedOversized, 1U);
    EXPECT_EQ(h.notes, Words{"CALL 1 STATUS ROUTING"});
    EXPECT_TRUE(h.sent.empty());
    // At least four log lines; none of the dropped messages sends anything or changes the call's
    // status.
    EXPECT_GE(h.logs.size(), 4U);
}

TEST(SipCallOverTcp, NothingIsRetransmittedOverAStream) {
    // Over TCP the Via names TCP and the Contact carries transport=tcp.
    SipAccount account = testing::TestAccount();
    account.transport = didud::SipTransport::Tcp;
    LineHarness h(account);
    h.Ready();
    h.Command("CALL +4930123");
    const SipMessage invite = h.Last();
    EXPECT_EQ(sip::ParseVia(*invite.Find("Via"))->transport, "TCP");
    EXPECT_EQ(*invite.Find("Contact"), "<sip:alice@127.0.0.1:5062;transport=tcp>");
    // 31 s pass on a stream without any INVITE retransmission.
    h.Advance(31000);
    EXPECT_EQ(h.SentWords(), Words{"INVITE"});
    // A response cut in two pieces and another glued to it arrive as one stream.
    const std::string both = h.Response(invite, 180, "Ringing") + h.Response(invite, 486, "Busy");
    // Split at byte 50, the first piece ends inside the 180 and the second holds its rest and the
    // whole 486, so the line must buffer the stream and cut it into messages.
    h.Receive(both.substr(0, 50));
    h.Receive(both.substr(50));
    EXPECT_EQ(h.notes.back(), "CALL 1 STATUS BUSY");
}

TEST(SipCallWithoutNetwork, WaitsForTheNetworkOrFails) {
    // Without Ready the call is held at ROUTING with nothing sent, until Up sends REGISTER and
    // then the held INVITE.
    LineHarness h;
    h.Command("CALL +4930123");
    EXPECT_EQ(h.notes, Words{"CALL 1 STATUS ROUTING"});
    EXPECT_TRUE(h.sent.empty());
    h.Up();
    EXPECT_EQ(h.SentWords(), (Words{"REGISTER", "INVITE"}));

    LineHarness broken;
    broken.Command("CALL +4930123");
    // A network error fails a waiting call; the outcome puts the error text after the server
    // address.
    broken.line->OnNetworkError("the server name sip.example was not found");
    EXPECT_EQ(broken.notes.back(), "CALL 1 STATUS FAILED");
    EXPECT_EQ(broken.line->LastCallOutcome(),
              "Could not reach 127.0.0.1:5060: the server name sip.example was not found");
    EXPECT_EQ(broken.line->State(), SipLineState::NotReachable);

    // A default SipAccount leaves the line NotConfigured and fails the call at once.
    SipAccount empty;
    LineHarness unset(empty);
    unset.Command("CALL +4930123");
    EXPECT_EQ(unset.notes.back(), "CALL 1 STATUS FAILED");
    EXPECT_EQ(unset.line->State(), SipLineState::NotConfigured);
}

} // namespace
} // namespace didud
