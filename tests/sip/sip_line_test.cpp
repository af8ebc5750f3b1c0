// The SIP line's registration, its OPTIONS check, its state for the status row, the requests
// it answers, the Skype commands it takes, and its shutdown.

#include "sip/sip_digest.h"
#include "tests/sip/sip_line_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud {
namespace {

using sip::SipMessage;
using testing::LineHarness;
using Words = std::vector<std::string>;

// A Digest challenge with qop=auth, sent as the extra header of a 401 in several cases below.
const char* kChallenge =
    "WWW-Authenticate: Digest realm=\"example\", nonce=\"abc\", qop=\"auth\"\r\n";

TEST(SipRegistration, RegistersWithDigestAndRefreshesAtHalfTheGrantedTime) {
    LineHarness h;
    EXPECT_EQ(h.line->State(), SipLineState::Connecting);
    h.Up();
    ASSERT_EQ(h.SentWords(), Words{"REGISTER"});
    const SipMessage first = h.Last();
    EXPECT_EQ(first.uri, "sip:127.0.0.1");
    EXPECT_EQ(*first.Find("To"), "<sip:alice@127.0.0.1>");
    EXPECT_EQ(*first.Find("Expires"), "600");
    EXPECT_EQ(*first.Find("CSeq"), "1 REGISTER");
    EXPECT_EQ(*first.Find("Contact"), "<sip:alice@127.0.0.1:5062>");
    // The first REGISTER carries no credentials; they go only in answer to a challenge.
    EXPECT_EQ(first.Find("Authorization"), nullptr);

    // The 401 makes the line send the REGISTER again with an Authorization header, in the same
    // Call-ID and From, with the CSeq raised by one. The Digest uri is the request URI.
    h.Answer(first, 401, "Unauthorized", "srv", kChallenge);
    const SipMessage second = h.Last();
    EXPECT_EQ(*second.Find("CSeq"), "2 REGISTER");
    EXPECT_EQ(*second.Find("Call-ID"), *first.Find("Call-ID"));
    EXPECT_EQ(*second.Find("From"), *first.Find("From"));
    ASSERT_NE(second.Find("Authorization"), nullptr);
    EXPECT_NE(second.Find("Authorization")->find("uri=\"sip:127.0.0.1\""), std::string::npos);
    // A challenge alone changes no state: the line stays Connecting until the 200.
    EXPECT_EQ(h.line->State(), SipLineState::Connecting);

    // The 200 grants 120 s in its Contact, lower than the 600 asked for, and the refresh timing
    // below follows the granted value.
    h.Answer(second, 200, "OK", "srv", "Contact: <sip:alice@127.0.0.1:5062>;expires=120\r\n");
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
    // states records only signalled changes: the start in Connecting and the 401 add nothing, so
    // Ready is the only entry.
    EXPECT_EQ(h.states, std::vector<SipLineState>{SipLineState::Ready});
    h.Command("PING");
    EXPECT_EQ(h.notes, Words{"PONG"});

    // Refreshed after 60 s (half of 120), same Call-ID, next CSeq.
    h.sent.clear();
    h.Advance(59000);
    EXPECT_TRUE(h.sent.empty());
    h.Advance(1000);
    ASSERT_EQ(h.SentWords(), Words{"REGISTER"});
    EXPECT_EQ(*h.Last().Find("CSeq"), "3 REGISTER");
    EXPECT_EQ(*h.Last().Find("Call-ID"), *first.Find("Call-ID"));
    // No log line may hold the password, not even part of it.
    for (const std::string& line : h.logs) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

// One registration story: the first answer, an optional second one, and what the line must show
// afterwards, with pong telling whether PING gets answered.
struct RegisterCase {
    const char* name;
    int firstCode;
    const char* firstExtra;
    int secondCode; // 0: no second request expected
    const char* secondExtra;
    SipLineState state;
    bool pong;
};

// A repeated 401 or 407, a 403 after the password, or a 404 means AuthFailed. stale=true is not
// taken as a wrong password, so the line is still Connecting. A Basic-only challenge or a 503
// gives NotReachable, and a Digest offering only an algorithm the line cannot make gives
// AuthFailed. With SHA-256 and MD5 both offered, the line answers and reaches Ready. A 423 is
// retried with Min-Expires.
const RegisterCase kRegisterCases[] = {
    {"accepted at once", 200, "", 0, "", SipLineState::Ready, true},
    {"wrong password", 401, kChallenge, 401, kChallenge, SipLineState::AuthFailed, false},
    {"wrong password, proxy", 407, "Proxy-Authenticate: Digest realm=\"p\", nonce=\"x\"\r\n", 407,
     "Proxy-Authenticate: Digest realm=\"p\", nonce=\"y\"\r\n", SipLineState::AuthFailed, false},
    {"stale nonce answered again", 401, kChallenge, 401,
     "WWW-Authenticate: Digest realm=\"example\", nonce=\"new\", stale=true\r\n",
     SipLineState::Connecting, false},
    {"forbidden after the password", 401, kChallenge, 403, "", SipLineState::AuthFailed, false},
    {"no such user", 404, "", 0, "", SipLineState::AuthFailed, false},
    {"server error", 503, "", 0, "", SipLineState::NotReachable, false},
    {"a scheme we cannot answer", 401, "WWW-Authenticate: Basic realm=\"x\"\r\n", 0, "",
     SipLineState::NotReachable, false},
    {"only a digest we cannot make", 401,
     "WWW-Authenticate: Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256\r\n", 0, "",
     SipLineState::AuthFailed, false},
    {"SHA-256 above MD5", 401,
     "WWW-Authenticate: Digest realm=\"x\", nonce=\"n\", algorithm=SHA-256\r\n"
     "WWW-Authenticate: Digest realm=\"x\", nonce=\"n\", algorithm=MD5\r\n",
     200, "", SipLineState::Ready, true},
    {"interval too brief", 423, "Min-Expires: 1800\r\n", 200, "", SipLineState::Ready, true},
};

TEST(SipRegistration, AnswersAndTheLineState) {
    for (const RegisterCase& c : kRegisterCases) {
        LineHarness h;
        h.Up();
        const SipMessage first = h.Last();
        h.Answer(first, c.firstCode, "Reason", "srv", c.firstExtra);
        // secondCode 0 means the first answer must end the exchange, with no new REGISTER.
        if (c.secondCode != 0) {
            ASSERT_EQ(h.SentWords().size(), 2U) << c.name;
            const SipMessage second = h.Last();
            EXPECT_EQ(second.method, "REGISTER") << c.name;
            // After 423 the new REGISTER must ask for the server's Min-Expires, 1800, in place of
            // the 600 first asked.
            if (c.firstCode == 423) {
                EXPECT_EQ(*second.Find("Expires"), "1800") << c.name;
            }
            h.Answer(second, c.secondCode, "Reason", "srv", c.secondExtra);
        } else {
            EXPECT_EQ(h.SentWords().size(), 1U) << c.name;
        }
        EXPECT_EQ(h.line->State(), c.state) << c.name;
        h.Command("PING");
        // Only a Ready line answers PING; in every other state in the table no PONG comes back.
        EXPECT_EQ(h.notes == Words{"PONG"}, c.pong) << c.name;
    }
}

TEST(SipRegistration, NoAnswerMeansNotReachableAndATryAgainLater) {
    LineHarness h;
    h.Up();
    // 32 s of silence end the REGISTER and leave the line NotReachable.
    h.Advance(32000);
    EXPECT_EQ(h.line->State(), SipLineState::NotReachable);
    const std::size_t sent = h.sent.size();
    // Nothing more is sent by 61 s from the start; the next REGISTER leaves after that and by 62
    // s, and its 200 brings the line to Ready.
    h.Advance(29000);
    EXPECT_EQ(h.sent.size(), sent);
    h.Advance(1000);
    ASSERT_EQ(h.sent.size(), sent + 1);
    h.Answer(h.Last(), 200, "OK");
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
}

TEST(SipRegistration, ShutdownUnregisters) {
    LineHarness h;
    h.Ready();
    EXPECT_FALSE(h.line->ShutdownDone());
    // Shutdown withdraws the binding with a REGISTER of Expires 0. ShutdownDone stays false until
    // that REGISTER is answered 200, even through a 401 that makes it send again.
    h.line->Shutdown();
    ASSERT_EQ(h.SentWords(), Words{"REGISTER"});
    const SipMessage bye = h.Last();
    EXPECT_EQ(*bye.Find("Expires"), "0");
    EXPECT_EQ(*bye.Find("Contact"), "<sip:alice@127.0.0.1:5062>;expires=0");
    EXPECT_FALSE(h.line->ShutdownDone());
    h.Answer(bye, 401, "Unauthorized", "srv", kChallenge);
    EXPECT_FALSE(h.line->ShutdownDone());
    h.Answer(h.Last(), 200, "OK");
    EXPECT_TRUE(h.line->ShutdownDone());
    // After shutdown, commands get no reply at all.
    h.Command("CALL +1");
    EXPECT_TRUE(h.notes.empty()) << "nothing after shutdown";
}

TEST(SipRegistration, ShutdownEndsACallAndDoesNotWaitForAServerThatIsGone) {
    LineHarness h;
    h.Ready();
    h.Command("CALL +4930123");
    h.Answer(h.Last(), 180, "Ringing");
    // With an outgoing call ringing, Shutdown cancels it before unregistering, in that order.
    h.line->Shutdown();
    EXPECT_EQ(h.SentWords(), (Words{"INVITE", "CANCEL", "REGISTER"}));
    // No answer ever comes, yet after 33 s the shutdown counts as done, so it does not wait
    // forever on a silent server.
    h.Advance(33000);
    EXPECT_TRUE(h.line->ShutdownDone());
}

TEST(SipOptionsCheck, WithoutRegistrationTheLineIsReadyWhileOptionsAreAnswered) {
    SipAccount account = testing::TestAccount();
    account.registerWithServer = false;
    LineHarness h(account);
    // Without registration the line sends OPTIONS in place of REGISTER and stays Connecting until
    // some answer arrives.
    h.Up();
    ASSERT_EQ(h.SentWords(), Words{"OPTIONS"});
    EXPECT_EQ(h.line->State(), SipLineState::Connecting);
    // Any answer will do, even a refusal.
    h.Answer(h.Last(), 404, "Not Found");
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
    h.Command("PING");
    EXPECT_EQ(h.notes, Words{"PONG"});
    // Answered again at 30 s; then the server goes quiet.
    h.Advance(30000);
    EXPECT_EQ(h.SentWords(), (Words{"OPTIONS", "OPTIONS"}));
    h.Answer(h.Last(), 200, "OK");
    // The last answer came at 30 s. The line stays Ready through 89 s and turns NotReachable by 90
    // s, 60 s after that answer.
    h.Advance(59000);
    EXPECT_EQ(h.line->State(), SipLineState::Ready);
    h.Advance(1000);
    EXPECT_EQ(h.line->State(), SipLineState::NotReachable);
    h.notes.clear();
    h.Command("PING");
    // NotReachable also stops PING answers.
    EXPECT_TRUE(h.notes.empty());
    EXPECT_EQ(h.states,
              (std::vector<SipLineState>{SipLineState::Ready, SipLineState::NotReachable}));
    // In this mode no REGISTER is ever sent.
    for (const std::string& word : h.SentWords()) {
        EXPECT_EQ(word, "OPTIONS");
    }
}

// An empty server, an empty user or a server name with spaces leaves the line NotConfigured, and
// nothing is sent even after Up.
TEST(SipLineState, NotConfiguredWithoutServerOrUser) {
    for (const auto& [server, user] : {std::pair<const char*, const char*>{"", "alice"},
                                       {"127.0.0.1", ""},
                                       {"bad host name", "alice"}}) {
        SipAccount account = testing::TestAccount();
        account.server = server;
        account.user = user;
        LineHarness h(account);
        h.Up();
        EXPECT_EQ(h.line->State(), SipLineState::NotConfigured);
        EXPECT_TRUE(h.sent.empty());
    }
}

struct IncomingCase {
    const char* method;
    // expected is in SentWords form: the code, then the method in parentheses.
    const char* expected; // "" for no answer
};

TEST(SipIncoming, EveryRequestIsAnsweredButAck) {
    const IncomingCase cases[] = {
        {"OPTIONS", "200 (OPTIONS)"}, {"INFO", "405 (INFO)"},
        {"INVITE", "486 (INVITE)"},   {"NOTIFY", "405 (NOTIFY)"},
        {"FOO", "501 (FOO)"},         {"BYE", "481 (BYE)"},
        {"CANCEL", "481 (CANCEL)"},   {"ACK", ""},
    };
    for (const IncomingCase& c : cases) {
        LineHarness h;
        h.Ready();
        const std::string m = std::string(c.method);
        // Each request comes from kServer with no To tag. An answer must echo its CSeq and
        // Call-ID, add a To tag, and list Allow when it is a 405. BYE and CANCEL outside a dialog
        // get 481, an INVITE 486, unknown methods 501, and ACK nothing.
        h.Receive(m +
                  " sip:alice@127.0.0.1:5062 SIP/2.0\r\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKin\r\n"
                  "From: <sip:srv@127.0.0.1>;tag=s\r\nTo: <sip:alice@127.0.0.1>\r\n"
                  "Call-ID: in-1\r\nCSeq: 5 " +
                  m + "\r\nContent-Length: 0\r\n\r\n");
        if (std::string(c.expected).empty()) {
            EXPECT_TRUE(h.sent.empty()) << c.method;
            continue;
        }
        ASSERT_EQ(h.SentWords(), Words{c.expected}) << c.method;
        const SipMessage r = h.Last();
        EXPECT_EQ(*r.Find("CSeq"), "5 " + m);
        EXPECT_EQ(*r.Find("Call-ID"), "in-1");
        EXPECT_FALSE(sip::TagOf(*r.Find("To")).empty());
        if (r.status == 405) {
            EXPECT_NE(r.Find("Allow"), nullptr);
        }
    }
}

struct CommandCase {
    const char* command;
    Words replies;
};

TEST(SipCommands, AnsweredAsSkypeWould) {
    // PROTOCOL answers the lower of the asked version and 4, and 1 when none is given. A CALL
    // number may hold + ( ) - . as separators but needs digits and no spaces. An empty command
    // gets no reply.
    const CommandCase cases[] = {
        {"NAME Application", {"OK"}},
        {"PROTOCOL 4", {"PROTOCOL 4"}},
        {"PROTOCOL 9", {"PROTOCOL 4"}},
        {"PROTOCOL 2", {"PROTOCOL 2"}},
        {"PROTOCOL", {"PROTOCOL 1"}},
        {"SET SILENT_MODE ON", {"SILENT_MODE ON"}},
        {"SET SILENT_MODE OFF", {"SILENT_MODE OFF"}},
        {"SET SILENT_MODE MAYBE", {"ERROR 9 Invalid value"}},
        {"GET CALL 9 PARTNER_HANDLE", {"ERROR 7 Invalid call id"}},
        {"SET CALL 9 STATUS FINISHED", {"ERROR 7 Invalid call id"}},
        {"CALL", {"ERROR 10 Missing target"}},
        {"CALL echo123", {"ERROR 9 Invalid value"}},
        {"CALL +49 30", {"ERROR 9 Invalid value"}},
        {"CALL +-()", {"ERROR 9 Invalid value"}},
        {"CALL +49(30)123-45.6", {"CALL 1 STATUS ROUTING"}},
        {"SEARCH FRIENDS", {"ERROR 2 Unknown command"}},
        {"", {}},
        {"PING", {"PONG"}},
    };
    for (const CommandCase& c : cases) {
        LineHarness h;
        h.Ready();
        h.Command(c.command);
        EXPECT_EQ(h.notes, c.replies) << c.command;
    }
}

TEST(SipCommands, CallPropertiesOfAPlacedCall) {
    LineHarness h;
    h.Ready();
    h.Command("CALL +4930123");
    // Only STATUS is readable here; DURATION and SEEN are unknown properties, and setting STATUS
    // to INPROGRESS is refused as an invalid value. The next CALL takes id 2.
    h.Command("GET CALL 1 STATUS");
    h.Command("GET CALL 1 DURATION");
    h.Command("SET CALL 1 STATUS INPROGRESS");
    h.Command("SET CALL 1 SEEN TRUE");
    h.Command("CALL +4930999");
    EXPECT_EQ(h.notes, (Words{"CALL 1 STATUS ROUTING", "CALL 1 STATUS ROUTING",
                              "ERROR 8 Unknown call property", "ERROR 9 Invalid value",
                              "ERROR 8 Unknown call property", "CALL 2 STATUS ROUTING"}));
    EXPECT_EQ(h.Last().uri, "sip:+4930999@127.0.0.1");
    // A written number's separators stay out of the URI; the partner handle is the text dialled.
    h.Command("CALL +49(30)12-3#");
    // Separators drop out, + stays, and # is percent-encoded as %23.
    EXPECT_EQ(h.Last().uri, "sip:+4930123%23@127.0.0.1");
    h.Command("GET CALL 3 PARTNER_HANDLE");
    EXPECT_EQ(h.notes.back(), "CALL 3 PARTNER_HANDLE +49(30)12-3#");
}

// The number to call as the program sends it: a number at the account's server, a whole
// address as it is; the To names the same URI, and the partner handle is the text dialled.
TEST(SipCommands, ATargetOfEachKindGoesAsTheRequestUriAndTo) {
    // Star codes, short extensions and national numbers go to the account's server. sip: and sips:
    // URIs pass unchanged with their port and parameters, and user@host gains sip:. A bare name, a
    // tel: URI, a URI with headers after ? and one with neither user nor host are refused.
    const struct {
        const char* target;
        const char* uri; // nullptr: refused
    } cases[] = {
        {"**610", "sip:**610@127.0.0.1"},
        {"**9", "sip:**9@127.0.0.1"},
        {"1001", "sip:1001@127.0.0.1"},
        {"030123456", "sip:030123456@127.0.0.1"},
        {"sip:me@example.org", "sip:me@example.org"},
        {"sips:me@example.org:5061;transport=tcp", "sips:me@example.org:5061;transport=tcp"},
        {"me@example.org", "sip:me@example.org"},
        {"alice", nullptr},
        {"tel:+4930123", nullptr},
        {"sip:me@example.org?subject=hi", nullptr},
        {"sip:@", nullptr},
    };
    for (const auto& c : cases) {
        LineHarness h;
        h.Ready();
        h.Command(std::string("CALL ") + c.target);
        if (c.uri == nullptr) {
            EXPECT_EQ(h.notes, Words{"ERROR 9 Invalid value"}) << c.target;
            // A refused target sends no INVITE.
            EXPECT_FALSE(h.LastOf("INVITE")) << c.target;
            continue;
        }
        const auto invite = h.LastOf("INVITE");
        ASSERT_TRUE(invite) << c.target;
        EXPECT_EQ(invite->uri, c.uri);
        EXPECT_EQ(*invite->Find("To"), std::string("<") + c.uri + ">");
        h.Command("GET CALL 1 PARTNER_HANDLE");
        EXPECT_EQ(h.notes.back(), std::string("CALL 1 PARTNER_HANDLE ") + c.target);
    }
}

} // namespace
} // namespace didud
