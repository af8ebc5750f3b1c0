// TSkypeControl's life, the attach handshake, sending through the transfer area and receiving.

#include "tests/skype/event_recorder.h"
#include "tests/skype/fake_skype_transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace didud {
namespace {

using testing::EventRecorder;
using testing::FakeSkypeTransport;
using Lines = std::vector<std::string>;

// Constructing a control for use (not for design) registers the attach name first and the discover
// name second, keeps the ids the transport returned and hooks the transport. The control starts
// unattached, with protocol -1, window 0, the default identification name, automatic re-attach off
// and no event handlers assigned.
TEST(SkypeControlLife, RegistersBothNamesAndHooks) {
    FakeSkypeTransport transport;
    {
        TSkypeControl control(transport);
        EXPECT_EQ(transport.registered,
                  (Lines{"SkypeControlAPIAttach", "SkypeControlAPIDiscover"}));
        EXPECT_EQ(control.AttachMessage(), transport.attachMessage);
        EXPECT_EQ(control.DiscoverMessage(), transport.discoverMessage);
        EXPECT_TRUE(control.Hooked());
        EXPECT_TRUE(transport.Hooked());
        EXPECT_FALSE(control.Attached());
        EXPECT_EQ(control.Protocol(), -1);
        EXPECT_EQ(control.SkypeWindow(), 0U);
        EXPECT_EQ(control.IdentName, kSkypeDefaultIdentName);
        EXPECT_FALSE(control.AutoReAttach);
        EXPECT_FALSE(control.OnPong);
        EXPECT_FALSE(control.OnCallInfo);
    }
    // Destroying the control undoes the hook exactly once.
    EXPECT_FALSE(transport.Hooked());
    EXPECT_EQ(transport.unhookCount, 1);
}

// With designing set to true, construction registers no names and installs no hook, so destruction
// has nothing to unhook.
TEST(SkypeControlLife, DesignTimeRegistersNothing) {
    FakeSkypeTransport transport;
    {
        TSkypeControl control(transport, /*designing=*/true);
        EXPECT_TRUE(transport.registered.empty());
        EXPECT_FALSE(control.Hooked());
        EXPECT_EQ(transport.hookCount, 0);
    }
    EXPECT_EQ(transport.unhookCount, 0);
}

// Either registration failing leaves the control inert: no hook, nothing received or sent.
TEST(SkypeControlLife, FailedRegistrationLeavesItInert) {
    // Pass 0 makes the attach registration return id 0 and pass 1 makes the discover registration
    // return 0. Either zero id is enough to leave the control without a hook.
    for (int failing = 0; failing < 2; ++failing) {
        FakeSkypeTransport transport;
        (failing == 0 ? transport.attachMessage : transport.discoverMessage) = 0;
        {
            TSkypeControl control(transport);
            EXPECT_FALSE(control.Hooked());
            EXPECT_EQ(transport.hookCount, 0);
            // Attach still broadcasts the discover message once, even though no answer can reach
            // the control.
            control.Attach(4);
            ASSERT_EQ(transport.broadcasts.size(), 1U);
            EXPECT_EQ(transport.broadcasts[0].msg, control.DiscoverMessage());
            // Without a hook, no attach status is taken, so the control never becomes attached.
            EXPECT_FALSE(transport.DeliverAttachStatus(0));
            // SendCommand answers true even though nothing leaves, because an unattached control
            // has no window to send to.
            EXPECT_TRUE(control.SendCommand("PING"));
            EXPECT_TRUE(transport.sent.empty());
        }
        EXPECT_EQ(transport.unhookCount, 0);
    }
}

// Attach only stores the protocol and broadcasts; the application's window goes in wParam and
// lParam is 0. No command is sent until Skype answers.
TEST(SkypeControlAttach, AttachBroadcastsTheDiscoverMessage) {
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    control.Attach(4);
    EXPECT_EQ(control.Protocol(), 4);
    ASSERT_EQ(transport.broadcasts.size(), 1U);
    EXPECT_EQ(transport.broadcasts[0].msg, transport.discoverMessage);
    EXPECT_EQ(transport.broadcasts[0].wParam, FakeSkypeTransport::kAppWindow);
    EXPECT_EQ(transport.broadcasts[0].lParam, 0);
    EXPECT_TRUE(transport.sent.empty());
}

// Success identifies the client, NAME first and PROTOCOL second, before the event.
TEST(SkypeControlAttach, SuccessSendsIdentificationBeforeTheEvent) {
    // The onSend hook writes each sent text into the same list as the events, so the test can
    // check the order of sends against events.
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    EventRecorder events(control);
    control.IdentName = "Didud test";
    transport.onSend = [&](const std::string& text) { events.lines.push_back("sent " + text); };
    control.Attach(3);
    // The status value 0 in the third field means success. The message comes from the Skype
    // window, which the control then adopts as its target.
    SkypeMessage m{transport.attachMessage, FakeSkypeTransport::kSkypeWindow, 0, 0};
    EXPECT_TRUE(transport.Deliver(m));
    EXPECT_EQ(m.result, 1);
    // NAME carries IdentName and PROTOCOL carries the number given to Attach. Both are sent before
    // AttachSuccess fires, so a handler of that event already sees an identified client.
    EXPECT_EQ(events.lines, (Lines{"sent NAME Didud test", "sent PROTOCOL 3", "AttachSuccess()"}));
    EXPECT_TRUE(control.Attached());
    EXPECT_EQ(control.SkypeWindow(), FakeSkypeTransport::kSkypeWindow);
    // Every command goes to the adopted Skype window, with the application's window as wParam.
    for (const auto& s : transport.sent) {
        EXPECT_EQ(s.target, FakeSkypeTransport::kSkypeWindow);
        EXPECT_EQ(s.wParam, FakeSkypeTransport::kAppWindow);
    }
}

// A later success moves to the new window and identifies again.
TEST(SkypeControlAttach, LaterSuccessReplacesTheWindow) {
    // Two successes from different windows produce four sends. The third send (index 2) opens the
    // second handshake and already targets the new window. With no IdentName set, the NAME line
    // carries the default name.
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    control.Attach(4);
    transport.DeliverAttachStatus(0, FakeSkypeTransport::kSkypeWindow);
    transport.DeliverAttachStatus(0, FakeSkypeTransport::kOtherWindow);
    EXPECT_EQ(control.SkypeWindow(), FakeSkypeTransport::kOtherWindow);
    ASSERT_EQ(transport.sent.size(), 4U);
    EXPECT_EQ(transport.sent[2].target, FakeSkypeTransport::kOtherWindow);
    EXPECT_EQ(transport.Commands(),
              (Lines{"NAME Application", "PROTOCOL 4", "NAME Application", "PROTOCOL 4"}));
}

// One row per attach status. autoReAttach sets AutoReAttach, consumed is what Deliver must return,
// events is the recorded sequence (sends included), and broadcasts counts discover broadcasts made
// after the one from Attach.
struct StatusCase {
    std::intptr_t status;
    bool autoReAttach;
    bool consumed;
    Lines events;
    std::size_t broadcasts;
};

class AttachStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(AttachStatusTest, ActsOnTheStatus) {
    const StatusCase& c = GetParam();
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    EventRecorder events(control);
    control.AutoReAttach = c.autoReAttach;
    control.Attach(2);
    // This clears the broadcast from Attach, so only broadcasts caused by the status are counted.
    transport.broadcasts.clear();
    transport.onSend = [&](const std::string& text) { events.lines.push_back("sent " + text); };
    // The handler logs how many broadcasts already happened. The 0x8001 rows use this to show that
    // re-attach broadcasts before APIAvailable is raised, not after.
    control.OnAPIAvailable = [&](TSkypeControl& sender) {
        EXPECT_EQ(&sender, &control);
        events.lines.push_back("APIAvailable() after " +
                               std::to_string(transport.broadcasts.size()) + " broadcast(s)");
    };
    SkypeMessage m{transport.attachMessage, FakeSkypeTransport::kSkypeWindow, c.status, 0};
    EXPECT_EQ(transport.Deliver(m), c.consumed);
    EXPECT_EQ(m.result, c.consumed ? 1 : 0);
    EXPECT_EQ(events.lines, c.events);
    EXPECT_EQ(transport.broadcasts.size(), c.broadcasts);
    // The test attached with protocol 2, so a 4 here can only come from the re-attach.
    if (c.broadcasts > 0) {
        // Re-attach always asks for protocol 4.
        EXPECT_EQ(control.Protocol(), 4);
        EXPECT_EQ(transport.broadcasts[0].msg, transport.discoverMessage);
    }
    // Only status 0 leaves the control attached; pending, refused and the other statuses do not.
    EXPECT_EQ(control.Attached(), c.status == 0);
}

// Statuses 0 to 3 and 0x8001 are consumed. With AutoReAttach on, 0x8001 adds one broadcast and 1
// adds none. The values 4, -1, 0x8000, 0x8002 and 0x18001 are left unconsumed and raise nothing.
// 0x18001 shares its low 16 bits with 0x8001, so the whole value has to match.
INSTANTIATE_TEST_SUITE_P(
    Statuses, AttachStatusTest,
    ::testing::Values(
        StatusCase{
            0, false, true, {"sent NAME Application", "sent PROTOCOL 2", "AttachSuccess()"}, 0},
        StatusCase{1, false, true, {"AttachPending()"}, 0},
        StatusCase{2, false, true, {"AttachRefused()"}, 0},
        StatusCase{3, false, true, {"APINotAvailable()"}, 0},
        StatusCase{0x8001, false, true, {"APIAvailable() after 0 broadcast(s)"}, 0},
        StatusCase{0x8001, true, true, {"APIAvailable() after 1 broadcast(s)"}, 1},
        StatusCase{1, true, true, {"AttachPending()"}, 0}, StatusCase{4, true, false, {}, 0},
        StatusCase{-1, true, false, {}, 0}, StatusCase{0x8000, true, false, {}, 0},
        StatusCase{0x8002, true, false, {}, 0}, StatusCase{0x18001, true, false, {}, 0}));

// Only the registered attach message is taken. Any other id is passed on, including the registered
// discover message, even when it comes from the Skype window with status 0.
TEST(SkypeControlAttach, OtherMessagesAreNotConsumed) {
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    EventRecorder events(control);
    for (std::uint32_t msg : {0U, 1U, 0x10U, 0x4BU, 0xC1A2U, transport.discoverMessage}) {
        SkypeMessage m{msg, FakeSkypeTransport::kSkypeWindow, 0, 0};
        EXPECT_FALSE(transport.Deliver(m)) << msg;
    }
    EXPECT_TRUE(events.lines.empty());
}

// The fixture attaches with protocol 4 and then clears the handshake lines, so each test records
// only what it causes.
class AttachedControl : public ::testing::Test {
protected:
    FakeSkypeTransport transport;
    TSkypeControl control{transport};
    EventRecorder events{control};

    void SetUp() override {
        control.Attach(4);
        transport.AttachNow();
        events.lines.clear();
    }
};

// Attach alone does not attach; until a success arrives, SendCommand reports true and sends
// nothing.
TEST(SkypeControlSend, BeforeAttachNothingIsSent) {
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    control.Attach(4);
    EXPECT_TRUE(control.SendCommand("PING"));
    EXPECT_TRUE(transport.sent.empty());
}

// An empty command is not sent at all, and the call still answers true.
TEST_F(AttachedControl, EmptyCommandSendsNothing) {
    EXPECT_TRUE(control.SendCommand(""));
    EXPECT_TRUE(transport.sent.empty());
}

// The 18-character command goes out with its terminating zero, so cbData is 18 + 1 = 19. dwData is
// 0.
TEST_F(AttachedControl, CommandGoesOutWithItsZeroByte) {
    EXPECT_TRUE(control.SendCommand("SET SILENT_MODE ON"));
    ASSERT_EQ(transport.sent.size(), 1U);
    const auto& s = transport.sent[0];
    EXPECT_EQ(s.target, FakeSkypeTransport::kSkypeWindow);
    EXPECT_EQ(s.wParam, FakeSkypeTransport::kAppWindow);
    EXPECT_EQ(s.dwData, 0U);
    EXPECT_EQ(s.cbData, 19U);
    EXPECT_EQ(s.bytes, std::string("SET SILENT_MODE ON\0", 19));
}

// Bytes go out as the string holds them, a zero byte inside included.
TEST_F(AttachedControl, BytesAreSentUnchanged) {
    // 'A', zero, 'B', 0xFF is 4 bytes, and the appended terminator makes cbData 5. The inner zero
    // does not cut the send short.
    const std::string command("A\0B\xFF", 4);
    EXPECT_TRUE(control.SendCommand(command));
    ASSERT_EQ(transport.sent.size(), 1U);
    EXPECT_EQ(transport.sent[0].cbData, 5U);
    EXPECT_EQ(transport.sent[0].bytes, command + '\0');
}

// A failed send is reported only through the return value; the attachment is kept, and the next
// send works. The fake records both attempts.
TEST_F(AttachedControl, FailedSendAnswersFalseAndStaysAttached) {
    transport.sendResult = 0;
    EXPECT_FALSE(control.SendCommand("PING"));
    EXPECT_TRUE(control.Attached());
    transport.sendResult = 1;
    EXPECT_TRUE(control.SendCommand("PING"));
    EXPECT_EQ(transport.sent.size(), 2U);
}

// The transfer area holds 1023 bytes and the zero byte; longer commands are refused whole.
TEST_F(AttachedControl, TransferAreaBounds) {
    // A length of n needs n + 1 bytes in the area. So 1023 goes out with cbData 1024, while 1024
    // and longer send nothing and answer false; the command is never truncated.
    struct Case {
        std::size_t length;
        bool sent;
    };
    for (const Case& c : {Case{1, true}, Case{1022, true}, Case{1023, true}, Case{1024, false},
                          Case{1025, false}, Case{70000, false}}) {
        SCOPED_TRACE(c.length);
        transport.sent.clear();
        const std::string command(c.length, 'x');
        EXPECT_EQ(control.SendCommand(command), c.sent);
        if (c.sent) {
            ASSERT_EQ(transport.sent.size(), 1U);
            EXPECT_EQ(transport.sent[0].cbData, c.length + 1);
            EXPECT_EQ(transport.sent[0].bytes, command + '\0');
        } else {
            EXPECT_TRUE(transport.sent.empty());
        }
    }
}

// Skype may answer before the send returns; the answer's handler may send again.
TEST_F(AttachedControl, NotificationsInsideASendAreDispatched) {
    // The handler sends from inside the notification that arrived during the first send. Each
    // onSend reply is delivered before its SendCommand returns. The expected order, with each
    // CopyData directly followed by its CallInfo, shows that the nested sends are dispatched in
    // place.
    control.OnCallInfo = [&](std::int32_t id, TSkypeCallProperty p, const std::string& d) {
        events.lines.push_back("CallInfo " + std::to_string(id) + " " + SkypeWord(p) + " " + d);
        if (d == "ROUTING") {
            control.GetCallProperty(id, cpPartnerHandle);
        }
    };
    transport.onSend = [&](const std::string& text) {
        if (text == "CALL +1234") {
            transport.DeliverText("CALL 5 STATUS ROUTING");
        } else if (text == "GET CALL 5 PARTNER_HANDLE") {
            transport.DeliverText("CALL 5 PARTNER_HANDLE +1234");
        }
    };
    control.PlaceCall("+1234");
    EXPECT_EQ(transport.Commands(), (Lines{"CALL +1234", "GET CALL 5 PARTNER_HANDLE"}));
    EXPECT_EQ(events.lines, (Lines{"CopyData([CALL 5 STATUS ROUTING])", "CallInfo 5 STATUS ROUTING",
                                   "CopyData([CALL 5 PARTNER_HANDLE +1234])",
                                   "CallInfo 5 PARTNER_HANDLE +1234"}));
}

// block holds exactly the bytes behind the data pointer, and cbData is the length the message
// claims. The two may differ, so the text can be cut inside the block.
struct ReceiveCase {
    const char* name;
    std::string block; // the bytes behind lpData, exactly this many
    std::uint32_t cbData;
    Lines events;
};

class ReceiveTest : public AttachedControl, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveTest, TakesTheTextUpToTheZeroWithinCbData) {
    const ReceiveCase& c = GetParam();
    // A heap block of exactly the given size, so a read past it is caught by the sanitizer.
    const auto bytes = std::make_unique<char[]>(c.block.size() + (c.block.empty() ? 1 : 0));
    std::copy(c.block.begin(), c.block.end(), bytes.get());
    std::intptr_t result = 0;
    // Every block from the Skype window is consumed with result 1, even one whose text turns out
    // empty.
    EXPECT_TRUE(
        transport.DeliverBytes(bytes.get(), c.cbData, FakeSkypeTransport::kSkypeWindow, &result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(events.lines, c.events);
}

// The text ends at the first zero or at cbData, whichever comes first. "PONGXX" with cbData 4
// gives "PONG", and bytes after a zero are dropped. NoZeroAtAll gives 21 bytes with no terminator
// in the block and cbData 21, so all 21 bytes are read and nothing beyond. High bytes pass through
// unchanged. A blank text raises only CopyData.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ReceiveTest,
    ::testing::Values(
        ReceiveCase{"Plain", std::string("PONG\0", 5), 5, {"CopyData([PONG])", "Pong()"}},
        ReceiveCase{"BytesAfterZero",
                    std::string("PONG\0CALL 1 STATUS RINGING", 26),
                    26,
                    {"CopyData([PONG])", "Pong()"}},
        ReceiveCase{"NoZeroWithinCbData", "PONGXX", 4, {"CopyData([PONG])", "Pong()"}},
        ReceiveCase{"NoZeroAtAll",
                    "CALL 3 STATUS RINGING",
                    21,
                    {"CopyData([CALL 3 STATUS RINGING])", "CallInfo(3,STATUS,[RINGING])"}},
        ReceiveCase{"EmptyBlock", "", 0, {"CopyData([])"}},
        ReceiveCase{"OnlyZero", std::string("\0", 1), 1, {"CopyData([])"}},
        ReceiveCase{"SpacesOnly", std::string("   \0", 4), 4, {"CopyData([   ])"}},
        ReceiveCase{"HighBytes",
                    std::string("NAME \xE9\xFF\0", 8),
                    8,
                    {"CopyData([NAME \xE9\xFF])", "Name([\xE9\xFF])"}}),
    [](const ::testing::TestParamInfo<ReceiveCase>& p) { return p.param.name; });

// A null data pointer with a non-zero cbData (16 here) reads nothing and still raises CopyData
// with an empty text.
TEST_F(AttachedControl, NoDataAddressGivesAnEmptyText) {
    EXPECT_TRUE(transport.DeliverBytes(nullptr, 16));
    EXPECT_EQ(events.lines, (Lines{"CopyData([])"}));
}

// Once attached, text is accepted only from the adopted window; another window, or window 0, is
// not consumed.
TEST_F(AttachedControl, CopyDataFromAnotherWindowIsLeftAlone) {
    EXPECT_FALSE(transport.DeliverText("PONG", FakeSkypeTransport::kOtherWindow));
    EXPECT_FALSE(transport.DeliverText("PONG", 0));
    EXPECT_TRUE(events.lines.empty());
}

// Before the first attach success no window is Skype's, not even one that calls itself 0.
TEST(SkypeControlReceive, NothingIsTakenBeforeAttach) {
    // The stored window starts as 0, yet a sender claiming window 0 is still refused before any
    // success.
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    EventRecorder events(control);
    EXPECT_FALSE(transport.DeliverText("PONG", 0));
    EXPECT_FALSE(transport.DeliverText("PONG", FakeSkypeTransport::kSkypeWindow));
    EXPECT_TRUE(events.lines.empty());
}

// Unassigned events are simply not raised.
TEST(SkypeControlReceive, UnassignedEventsAreSkipped) {
    // No EventRecorder is attached here, so every handler is unassigned. Each text is still
    // consumed, and "PROTOCOL 2" still changes the stored protocol from 4 to 2.
    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    control.Attach(4);
    transport.AttachNow();
    for (const char* text : {"PONG", "CALL 1 STATUS RINGING", "USERS a,b", "ERROR 3 x",
                             "PROTOCOL 2", "CALL 1 SEEN x", "MUTE ON"}) {
        EXPECT_TRUE(transport.DeliverText(text));
    }
    EXPECT_EQ(control.Protocol(), 2);
}

// A handler may replace its own event while it runs.
TEST_F(AttachedControl, HandlerMayReassignItsEvent) {
    // The first PONG runs the original handler, which installs a replacement. The second PONG runs
    // only the replacement, so each counter ends at 1.
    int first = 0;
    int second = 0;
    control.OnPong = [&](TSkypeControl& sender) {
        ++first;
        sender.OnPong = [&](TSkypeControl&) { ++second; };
    };
    transport.DeliverText("PONG");
    transport.DeliverText("PONG");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace didud
