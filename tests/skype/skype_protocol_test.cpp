// Commands and the routing of received texts: every keyword, its event and its arguments.

#include "tests/skype/event_recorder.h"
#include "tests/skype/fake_skype_transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace didud {
namespace {

using testing::EventRecorder;
using testing::FakeSkypeTransport;
using Lines = std::vector<std::string>;

// A control attached with `protocol` whose events are recorded (received raw texts aside).
struct Attached {
    // One fresh transport, control and recorder per case, so no state is shared between rows.
    FakeSkypeTransport transport;
    TSkypeControl control{transport};
    EventRecorder events{control};

    explicit Attached(std::int32_t protocol) {
        control.Attach(protocol);
        transport.AttachNow();
        events.lines.clear();
        // This comes after the recorder was hooked up, so the expected lines below list only
        // routed events and no CopyData lines.
        control.OnCopyData = nullptr;
    }
};

// expected is the full list of recorded events for text received under protocol.
struct RouteCase {
    std::int32_t protocol;
    const char* text;
    Lines expected;
};

// gtest uses this overload to name the failing row by protocol and text instead of dumping the
// struct's bytes.
void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << "protocol " << c.protocol << ": \"" << c.text << "\"";
}

class RoutingTest : public ::testing::TestWithParam<RouteCase> {};

// Routing only raises events: no received text makes the control send anything back.
TEST_P(RoutingTest, RaisesItsEventWithItsArguments) {
    const RouteCase& c = GetParam();
    Attached a(c.protocol);
    EXPECT_TRUE(a.transport.DeliverText(c.text));
    EXPECT_EQ(a.events.lines, c.expected);
    EXPECT_TRUE(a.transport.sent.empty());
}

const char* const kQ = "\"";
// This builds the report for a word received outside its protocol's row. Called with ("Received
// Userstatus ", "SKYPEME", 1), it gives NotSupported([Received Userstatus "SKYPEME" should not
// have been reveived (Protocol 1)]).
std::string Reveived(const std::string& prefix, const std::string& word, int protocol) {
    return "NotSupported([" + prefix + kQ + word + kQ +
           " should not have been reveived (Protocol " + std::to_string(protocol) + ")])";
}

// The number must be a positive decimal that fits. 0, negatives, words, trailing letters, too many
// digits and a missing number all raise nothing, while a leading '+' is accepted. The blanks after
// the number are skipped, and the rest is kept verbatim, inner and trailing spaces included.
INSTANTIATE_TEST_SUITE_P(
    Error, RoutingTest,
    ::testing::Values(RouteCase{4, "ERROR 7 two words", {"Error(7,[two words])"}},
                      RouteCase{4, "ERROR 7  two  words ", {"Error(7,[two  words ])"}},
                      RouteCase{4, "ERROR 7", {"Error(7,[])"}},
                      RouteCase{4, "ERROR +9 x", {"Error(9,[x])"}},
                      RouteCase{4, "ERROR 0 text", {}}, RouteCase{4, "ERROR abc", {}},
                      RouteCase{4, "ERROR -3 x", {}}, RouteCase{4, "ERROR 7x y", {}},
                      RouteCase{4, "ERROR 99999999999 y", {}}, RouteCase{4, "ERROR", {}}));

// Status words must match in upper case. An unknown user status becomes UNKNOWN and an unknown
// connection status becomes OFFLINE. A missing word raises nothing. A word outside the protocol's
// row is reported first and then still raised.
INSTANTIATE_TEST_SUITE_P(
    StatusForm, RoutingTest,
    ::testing::Values(
        RouteCase{4, "USERSTATUS ONLINE", {"UserStatus(ONLINE)"}},
        RouteCase{4, "USERSTATUS online", {"UserStatus(UNKNOWN)"}}, RouteCase{4, "USERSTATUS", {}},
        RouteCase{4, "USERSTATUS   ", {}},
        RouteCase{1,
                  "USERSTATUS SKYPEME",
                  {Reveived("Received Userstatus ", "SKYPEME", 1), "UserStatus(SKYPEME)"}},
        RouteCase{4, "CONNSTATUS ONLINE", {"ConnStatus(ONLINE)"}},
        RouteCase{4, "CONNSTATUS WEIRD", {"ConnStatus(OFFLINE)"}}, RouteCase{4, "CONNSTATUS", {}},
        RouteCase{5,
                  "CONNSTATUS PAUSING",
                  {Reveived("Received Connstatus ", "PAUSING", 5), "ConnStatus(PAUSING)"}}));

// Ids are non-negative decimals up to 2147483647; one more, a sign or trailing letters drop the
// text. An unknown, lower-case or missing property falls back to TIMESTAMP, with whatever follows
// as its value. Runs of blanks between fields are skipped. The value keeps its inner and trailing
// spaces. Message properties are reported under 4 but not under 2.
INSTANTIATE_TEST_SUITE_P(
    ByNumber, RoutingTest,
    ::testing::Values(
        RouteCase{4, "CALL 1204 STATUS ROUTING", {"CallInfo(1204,STATUS,[ROUTING])"}},
        RouteCase{4, "CALL 0 STATUS RINGING", {"CallInfo(0,STATUS,[RINGING])"}},
        RouteCase{4, "CALL x STATUS ROUTING", {}}, RouteCase{4, "CALL -5 STATUS ROUTING", {}},
        RouteCase{4, "CALL 12abc STATUS ROUTING", {}},
        RouteCase{4, "CALL 2147483648 STATUS ROUTING", {}},
        RouteCase{4, "CALL 2147483647 STATUS ROUTING", {"CallInfo(2147483647,STATUS,[ROUTING])"}},
        RouteCase{4, "CALL", {}}, RouteCase{4, "CALL 7", {"CallInfo(7,TIMESTAMP,[])"}},
        RouteCase{4,
                  "CALL 7 SEEN TRUE",
                  {Reveived("Received call property ", "SEEN", 4), "CallInfo(7,SEEN,[TRUE])"}},
        RouteCase{4, "CALL 7 XYZ 1", {"CallInfo(7,TIMESTAMP,[1])"}},
        RouteCase{4, "CALL 7 status RINGING", {"CallInfo(7,TIMESTAMP,[RINGING])"}},
        RouteCase{4,
                  "CALL 7 PARTNER_DISPNAME First  Last ",
                  {"CallInfo(7,PARTNER_DISPNAME,[First  Last ])"}},
        RouteCase{4, "CALL  7   STATUS   RINGING", {"CallInfo(7,STATUS,[RINGING])"}},
        RouteCase{3,
                  "CALL 7 CONF_PARTICIPANT x",
                  {Reveived("Received call property ", "CONF_PARTICIPANT", 3),
                   "CallInfo(7,CONF_PARTICIPANT,[x])"}},
        RouteCase{2, "MESSAGE 3 BODY hi  there", {"MessageInfo(3,BODY,[hi  there])"}},
        RouteCase{4,
                  "MESSAGE 3 BODY hi",
                  {Reveived("Received message property ", "BODY", 4), "MessageInfo(3,BODY,[hi])"}},
        RouteCase{4, "MESSAGE -1 BODY x", {}}, RouteCase{4, "MESSAGE b BODY x", {}},
        RouteCase{4, "CHATMESSAGE 9 BODY hi", {"ChatMsgInfo(9,BODY,[hi])"}},
        RouteCase{
            4,
            "CHATMESSAGE 9 SEEN",
            {Reveived("Received chatmessage property ", "SEEN", 4), "ChatMsgInfo(9,SEEN,[])"}},
        RouteCase{4, "CHATMESSAGE x BODY hi", {}}, RouteCase{4, "CHATMESSAGE -9 BODY hi", {}}));

// The name is one word, and bytes such as '#', '/' and '$' stay part of it. An unknown or missing
// user property falls back to HANDLE. A name that is missing or only blanks raises nothing.
INSTANTIATE_TEST_SUITE_P(
    ByName, RoutingTest,
    ::testing::Values(
        RouteCase{4, "USER bob FULLNAME Bob  Smith ", {"UserInfo([bob],FULLNAME,[Bob  Smith ])"}},
        RouteCase{4, "USER bob", {"UserInfo([bob],HANDLE,[])"}},
        RouteCase{4, "USER bob XYZ 1", {"UserInfo([bob],HANDLE,[1])"}}, RouteCase{4, "USER", {}},
        RouteCase{4, "USER    ", {}},
        RouteCase{
            5,
            "USER bob FULLNAME x",
            {Reveived("Received user property ", "FULLNAME", 5), "UserInfo([bob],FULLNAME,[x])"}},
        RouteCase{4, "CHAT #a/$b TOPIC Hello  world", {"ChatInfo([#a/$b],TOPIC,[Hello  world])"}},
        RouteCase{2,
                  "CHAT #a TOPIC x",
                  {Reveived("Received chat property ", "TOPIC", 2), "ChatInfo([#a],TOPIC,[x])"}},
        RouteCase{3,
                  "CHAT #a CHATMESSAGES 1 2",
                  {Reveived("Received chat property ", "CHATMESSAGES", 3),
                   "ChatInfo([#a],CHATMESSAGES,[1 2])"}},
        RouteCase{4, "CHAT", {}}));

// NAME keeps the rest verbatim and PONG ignores anything after it. A PROTOCOL value that is
// missing or not numeric gives 1, while a negative value is passed on as it is.
INSTANTIATE_TEST_SUITE_P(
    Simple, RoutingTest,
    ::testing::Values(RouteCase{4, "NAME a  b ", {"Name([a  b ])"}},
                      RouteCase{4, "NAME", {"Name([])"}}, RouteCase{4, "PONG", {"Pong()"}},
                      RouteCase{4, "PONG extra words", {"Pong()"}},
                      RouteCase{4, "  PONG", {"Pong()"}},
                      RouteCase{4, "CALLHISTORYCHANGED", {"CallHistoryChanged()"}},
                      RouteCase{4, "IMHISTORYCHANGED", {"IMHistoryChanged()"}},
                      RouteCase{4, "PROTOCOL 3", {"Protocol(3)"}},
                      RouteCase{4, "PROTOCOL", {"Protocol(1)"}},
                      RouteCase{4, "PROTOCOL x", {"Protocol(1)"}},
                      RouteCase{4, "PROTOCOL -2", {"Protocol(-2)"}}));

// Only the next word is taken: "Mic one" gives Mic and "1.2.3 beta" gives 1.2.3. The audio
// keywords raise with an empty name, but the other keywords here raise nothing without a word.
// MUTE is true only for an exact "ON".
INSTANTIATE_TEST_SUITE_P(
    OneWord, RoutingTest,
    ::testing::Values(RouteCase{4, "CURRENTUSERHANDLE me", {"CurrentUserHandle([me])"}},
                      RouteCase{4, "CURRENTUSERHANDLE", {}},
                      RouteCase{4, "AUDIO_IN", {"AudioInInfo([])"}},
                      RouteCase{4, "AUDIO_IN Mic one", {"AudioInInfo([Mic])"}},
                      RouteCase{4, "AUDIO_OUT", {"AudioOutInfo([])"}},
                      RouteCase{4, "AUDIO_OUT Speakers", {"AudioOutInfo([Speakers])"}},
                      RouteCase{4, "MUTE ON", {"MuteInfo(true)"}},
                      RouteCase{4, "MUTE on", {"MuteInfo(false)"}},
                      RouteCase{4, "MUTE OFF", {"MuteInfo(false)"}}, RouteCase{4, "MUTE", {}},
                      RouteCase{4, "SKYPEVERSION 1.2.3 beta", {"VersionInfo([1.2.3])"}},
                      RouteCase{4, "SKYPEVERSION", {}}));

// A privilege value is true only for an exact "TRUE", and an unknown privilege name falls back to
// SKYPEOUT. A profile value is one word. Under protocol 3 the report comes before the value check,
// so a bare PSTN_BALANCE still produces its report but no ProfileInfo.
INSTANTIATE_TEST_SUITE_P(
    PairForm, RoutingTest,
    ::testing::Values(
        RouteCase{4, "PRIVILEGE SKYPEOUT TRUE", {"PrivilegeInfo(SKYPEOUT,true)"}},
        RouteCase{4, "PRIVILEGE SKYPEOUT FALSE", {"PrivilegeInfo(SKYPEOUT,false)"}},
        RouteCase{4, "PRIVILEGE SKYPEOUT true", {"PrivilegeInfo(SKYPEOUT,false)"}},
        RouteCase{4, "PRIVILEGE OTHER TRUE", {"PrivilegeInfo(SKYPEOUT,true)"}},
        RouteCase{4, "PRIVILEGE SKYPEOUT", {}}, RouteCase{4, "PRIVILEGE", {}},
        RouteCase{
            0,
            "PRIVILEGE SKYPEOUT TRUE",
            {Reveived("Received privilege info ", "SKYPEOUT", 0), "PrivilegeInfo(SKYPEOUT,true)"}},
        RouteCase{4, "PROFILE PSTN_BALANCE 1500 extra", {"ProfileInfo(PSTN_BALANCE,[1500])"}},
        RouteCase{
            4, "PROFILE PSTN_BALANCE_CURRENCY EUR", {"ProfileInfo(PSTN_BALANCE_CURRENCY,[EUR])"}},
        RouteCase{3,
                  "PROFILE PSTN_BALANCE 1500",
                  {Reveived("Received profile info ", "PSTN_BALANCE", 3),
                   "ProfileInfo(PSTN_BALANCE,[1500])"}},
        RouteCase{
            3, "PROFILE PSTN_BALANCE", {Reveived("Received profile info ", "PSTN_BALANCE", 3)}},
        RouteCase{4, "PROFILE", {}}));

// Items are split at blanks and commas alike, and a keyword with no items raises with an empty
// list. MESSAGES is reported under 4 and CHATS under 2, and each is still raised.
INSTANTIATE_TEST_SUITE_P(
    SearchResults, RoutingTest,
    ::testing::Values(
        RouteCase{4, "USERS a,b, c", {"SearchResult(USERS,[a],[b],[c])"}},
        RouteCase{4, "USERS", {"SearchResult(USERS)"}},
        RouteCase{4, "FRIENDS x", {"SearchResult(FRIENDS,[x])"}},
        RouteCase{4, "CALLS 1, 2", {"SearchResult(CALLS,[1],[2])"}},
        RouteCase{4, "MISSEDCALLS 3", {"SearchResult(MISSEDCALLS,[3])"}},
        RouteCase{2, "MESSAGES 1,2", {"SearchResult(MESSAGES,[1],[2])"}},
        RouteCase{4,
                  "MESSAGES 1",
                  {"NotSupported([Search result of type \"MESSAGES\" should not have been "
                   "received (Protocol 4)])",
                   "SearchResult(MESSAGES,[1])"}},
        RouteCase{4, "MISSEDMESSAGES", {"SearchResult(MISSEDMESSAGES)"}},
        RouteCase{4, "CHATS #a #b", {"SearchResult(CHATS,[#a],[#b])"}},
        RouteCase{2,
                  "CHATS #a",
                  {"NotSupported([Search result of type \"CHATS\" should not have been received "
                   "(Protocol 2)])",
                   "SearchResult(CHATS,[#a])"}},
        RouteCase{4, "CHATMESSAGES 5,6", {"SearchResult(CHATMESSAGES,[5],[6])"}},
        // Search types without a keyword of their own are not routed.
        RouteCase{4, "ACTIVECALLS 1", {}}, RouteCase{4, "RECENTCHATS #a", {}}));

// Keywords are case-sensitive and must match the whole first word. Only the space separates words,
// so "CALL\t7" is a single unknown word. Empty or blank texts raise nothing.
INSTANTIATE_TEST_SUITE_P(Ignored, RoutingTest,
                         ::testing::Values(RouteCase{4, "OK", {}},
                                           RouteCase{4, "call 1 STATUS RINGING", {}},
                                           RouteCase{4, "Pong", {}}, RouteCase{4, "PONGS", {}},
                                           RouteCase{4, "", {}}, RouteCase{4, "   ", {}},
                                           RouteCase{4, "SILENT_MODE ON", {}},
                                           RouteCase{4, "CALL\t7 STATUS RINGING", {}}));

// A received PROTOCOL reply replaces the stored protocol. After it, the chat property check and
// the call-property setting check both use 3, so JOIN_CONFERENCE is refused and nothing is sent.
TEST(SkypeProtocol, ProtocolReplyChangesLaterChecks) {
    Attached a(4);
    a.transport.DeliverText("PROTOCOL 3");
    EXPECT_EQ(a.control.Protocol(), 3);
    a.transport.DeliverText("CHAT #a CHATMESSAGES 1");
    a.control.SetCallProperty(1, cpJoinConference, "x");
    EXPECT_EQ(a.events.lines,
              (Lines{"Protocol(3)", Reveived("Received chat property ", "CHATMESSAGES", 3),
                     "ChatInfo([#a],CHATMESSAGES,[1])",
                     "NotSupported([Setting call property \"JOIN_CONFERENCE\" not supported "
                     "(Protocol 3)])"}));
    EXPECT_TRUE(a.transport.sent.empty());
}

// run performs the command on the attached control. sent lists the texts that must leave, and
// events lists the reports.
struct CommandCase {
    std::int32_t protocol;
    void (*run)(TSkypeControl&);
    Lines sent;
    Lines events;
};

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

// A command either sends its text to the Skype window or raises NotSupported and sends nothing; no
// row expects both.
TEST_P(CommandTest, SendsItsTextOrReports) {
    const CommandCase& c = GetParam();
    Attached a(c.protocol);
    c.run(a.control);
    EXPECT_EQ(a.transport.Commands(), c.sent);
    EXPECT_EQ(a.events.lines, c.events);
    for (const auto& s : a.transport.sent) {
        EXPECT_EQ(s.target, FakeSkypeTransport::kSkypeWindow);
        EXPECT_EQ(s.wParam, FakeSkypeTransport::kAppWindow);
    }
}

// Call ids are not checked before sending, so -3 goes out. Getting SEEN or JOIN_CONFERENCE is
// refused under 4, and CONF_PARTICIPANTS_COUNT under 3. Setting TYPE is refused. An empty DTMF
// value leaves a trailing blank. Under protocol 7 even setting STATUS is refused.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        CommandCase{4, [](TSkypeControl& c) { EXPECT_TRUE(c.Ping()); }, {"PING"}, {}},
        CommandCase{4, [](TSkypeControl& c) { c.PlaceCall("+1234"); }, {"CALL +1234"}, {}},
        CommandCase{4,
                    [](TSkypeControl& c) { c.GetCallProperty(12, cpPartnerHandle); },
                    {"GET CALL 12 PARTNER_HANDLE"},
                    {}},
        CommandCase{4,
                    [](TSkypeControl& c) { c.GetCallProperty(-3, cpStatus); },
                    {"GET CALL -3 STATUS"},
                    {}},
        CommandCase{4,
                    [](TSkypeControl& c) { c.GetCallProperty(12, cpSeen); },
                    {},
                    {"NotSupported([Call property \"SEEN\" not supported (Protocol 4)])"}},
        CommandCase{4,
                    [](TSkypeControl& c) { c.GetCallProperty(12, cpJoinConference); },
                    {},
                    {"NotSupported([Call property \"JOIN_CONFERENCE\" not supported (Protocol "
                     "4)])"}},
        CommandCase{3,
                    [](TSkypeControl& c) { c.GetCallProperty(12, cpConfParticipantsCount); },
                    {},
                    {"NotSupported([Call property \"CONF_PARTICIPANTS_COUNT\" not supported "
                     "(Protocol 3)])"}},
        CommandCase{4,
                    [](TSkypeControl& c) { c.SetCallProperty(12, cpStatus, "FINISHED"); },
                    {"SET CALL 12 STATUS FINISHED"},
                    {}},
        CommandCase{4,
                    [](TSkypeControl& c) { c.SetCallProperty(12, cpType, "X"); },
                    {},
                    {"NotSupported([Setting call property \"TYPE\" not supported (Protocol "
                     "4)])"}},
        CommandCase{1,
                    [](TSkypeControl& c) { c.SetCallProperty(5, cpDTMF, ""); },
                    {"SET CALL 5 DTMF "},
                    {}},
        CommandCase{4,
                    [](TSkypeControl& c) { c.SetCallProperty(5, cpJoinConference, "7"); },
                    {"SET CALL 5 JOIN_CONFERENCE 7"},
                    {}},
        CommandCase{7,
                    [](TSkypeControl& c) { c.SetCallProperty(5, cpStatus, "FINISHED"); },
                    {},
                    {"NotSupported([Setting call property \"STATUS\" not supported (Protocol "
                     "7)])"}}));

// None of these sends before attaching, and Ping still answers true. The property commands check
// the protocol before anything else, so they report NotSupported; PlaceCall reports nothing.
TEST(SkypeProtocol, CommandsBeforeAttachSendNothing) {
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    EventRecorder events(control);
    EXPECT_TRUE(control.Ping());
    control.PlaceCall("+1234");
    control.GetCallProperty(1, cpStatus);
    control.SetCallProperty(1, cpStatus, "FINISHED");
    EXPECT_TRUE(transport.sent.empty());
    // Before Attach the protocol is -1, which no version row holds.
    EXPECT_EQ(events.lines, (Lines{"NotSupported([Call property \"STATUS\" not supported "
                                   "(Protocol -1)])",
                                   "NotSupported([Setting call property \"STATUS\" not "
                                   "supported (Protocol -1)])"}));
}

// Ping passes on the failed send's false, and the fake still records the attempt.
TEST(SkypeProtocol, PingReportsAFailedSend) {
    Attached a(4);
    a.transport.sendResult = 0;
    EXPECT_FALSE(a.control.Ping());
    EXPECT_EQ(a.transport.Commands(), (Lines{"PING"}));
}

} // namespace
} // namespace didud
