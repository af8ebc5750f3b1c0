// TSkypeControl over real window messages against the Skype client simulator in its own process.

#include "skype/skype_control.h"
#include "skype/win32/win32_skype_transport.h"
#include "tests/skype/win32/peer_window.h"
#include "tools/drive/drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace didud {
namespace {

using drive::ChildProcess;
using testing::PeerWindow;

// Upper bound in milliseconds for every wait on a logged event or a simulator line.
constexpr DWORD kWaitMs = 10000;

// The simulator's lines without the "hh:mm:ss.mmm " stamp in front of each.
std::vector<std::string> SimLines(const ChildProcess& sim) {
    std::vector<std::string> lines;
    for (const drive::TimedLine& timed : sim.Lines()) {
        std::string line = timed.text;
        // The "hh:mm:ss.mmm " stamp is 13 characters long, and a line counts as stamped when it
        // has a colon at index 2 and a dot at index 8. For example, "12:00:01.250 ready" becomes
        // "ready"; shorter or unstamped lines are kept whole.
        if (line.size() > 13 && line[2] == ':' && line[8] == '.') {
            line.erase(0, 13);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Index of the first unstamped line that starts with `prefix`, or -1.
int FindLine(const ChildProcess& sim, const std::string& prefix) {
    // Rereads the whole output on every call, so a test polling with it sees lines printed since
    // the last call.
    const std::vector<std::string> lines = SimLines(sim);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        // rfind(prefix, 0) == 0 is a starts-with test: it only looks for a match at position 0.
        if (lines[static_cast<std::size_t>(i)].rfind(prefix, 0) == 0) {
            return i;
        }
    }
    return -1;
}

// Passes everything to the Win32 transport and notes each text sent in the shared log, so the
// order of sends and events can be checked.
class LoggingTransport final : public SkypeTransport {
public:
    // The log is the fixture's own event log, so sends and events land in one list in the order
    // they happened.
    LoggingTransport(SkypeTransport& inner, std::vector<std::string>& log)
        : inner_(inner), log_(log) {}
    std::uint32_t RegisterMessage(const char* name) override {
        return inner_.RegisterMessage(name);
    }
    void HookApplicationWindow(Hook hook) override {
        inner_.HookApplicationWindow(std::move(hook));
    }
    void UnhookApplicationWindow() override { inner_.UnhookApplicationWindow(); }
    SkypeWindowHandle ApplicationWindowHandle() const override {
        return inner_.ApplicationWindowHandle();
    }
    void BroadcastDiscover(std::uint32_t msg, std::uintptr_t wParam,
                           std::intptr_t lParam) override {
        // "discover" is logged before the broadcast goes out, so it precedes any event the
        // broadcast causes.
        log_.push_back("discover");
        inner_.BroadcastDiscover(msg, wParam, lParam);
    }
    std::intptr_t SendCopyData(SkypeWindowHandle target, std::uintptr_t wParam,
                               const CopyDataRecord& record) override {
        // Logs the text up to its first zero byte, prefixed with "sent ", before handing the
        // record on.
        log_.push_back("sent " + std::string(static_cast<const char*>(record.lpData)));
        return inner_.SendCopyData(target, wParam, record);
    }

private:
    SkypeTransport& inner_;
    std::vector<std::string>& log_;
};

// Each test calls Start, which launches the simulator, waits for its "ready" line, and builds the
// chain from Win32 transport to logging wrapper to control. Every control event appends one line
// to log.
class SimLink : public ::testing::Test {
protected:
    void Start(const std::string& simArguments, UINT sendTimeoutMs = kSkypeSendTimeoutMs) {
        sim = ChildProcess::Start(drive::BesideThisProgram("skype-sim.exe"), simArguments);
        ASSERT_NE(sim, nullptr);
        ASSERT_TRUE(WaitForSimLine("ready")) << Transcript();
        // Members are destroyed in reverse declaration order, so control goes before logging and
        // logging before win32; each layer outlives the layer that holds a reference to it.
        win32 = std::make_unique<Win32SkypeTransport>(app, sendTimeoutMs);
        logging = std::make_unique<LoggingTransport>(*win32, log);
        control = std::make_unique<TSkypeControl>(*logging);
        control->AutoReAttach = true;
        control->OnAttachSuccess = [this](TSkypeControl&) { Note("AttachSuccess"); };
        control->OnAttachPending = [this](TSkypeControl&) { Note("AttachPending"); };
        control->OnAttachRefused = [this](TSkypeControl&) { Note("AttachRefused"); };
        control->OnAPIAvailable = [this](TSkypeControl&) { Note("APIAvailable"); };
        control->OnPong = [this](TSkypeControl&) { Note("Pong"); };
        control->OnProtocol = [this](std::int32_t n) { Note("Protocol " + std::to_string(n)); };
        control->OnCopyData = [this](const std::string& text) { Note("copydata " + text); };
        // Keeps the id from the latest call event so a test can address that call in later
        // commands.
        control->OnCallInfo = [this](std::int32_t id, TSkypeCallProperty p,
                                     const std::string& data) {
            lastCallId = id;
            Note("CallInfo " + SkypeWord(p) + " " + data);
        };
    }

    void TearDown() override {
        // The control is destroyed before the simulator is told to quit or is killed.
        control.reset();
        if (sim) {
            sim->QuitOrKill("quit", 10000);
        }
        sim.reset();
    }

    void Note(const std::string& line) { log.push_back(line); }
    int Count(const std::string& line) const {
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }
    int IndexOf(const std::string& line) const {
        const auto it = std::find(log.begin(), log.end(), line);
        return it == log.end() ? -1 : static_cast<int>(it - log.begin());
    }
    // Waits until the line has been noted at least count times, or until kWaitMs has passed.
    bool WaitForEvent(const std::string& line, int count = 1) {
        return drive::WaitUntil([&] { return Count(line) >= count; }, kWaitMs);
    }
    int Find(const std::string& prefix) const { return FindLine(*sim, prefix); }
    // Pumps the test's messages until the simulator printed a line starting with `prefix`.
    bool WaitForSimLine(const std::string& prefix) const {
        return drive::WaitUntil([&] { return Find(prefix) >= 0; }, kWaitMs);
    }
    std::string Transcript() const {
        std::string all;
        for (const std::string& line : SimLines(*sim)) {
            all += "  " + line + "\n";
        }
        return all;
    }
    std::string Log() const {
        std::string all;
        for (const std::string& line : log) {
            all += "  " + line + "\n";
        }
        return all + "simulator:\n" + Transcript();
    }

    void AttachAndWait() {
        // Waits for both AttachSuccess and the "Protocol 4" event, so after this the control has
        // attached with version 4.
        control->Attach(4);
        ASSERT_TRUE(WaitForEvent("AttachSuccess")) << Log();
        ASSERT_TRUE(WaitForEvent("Protocol 4")) << Log();
    }

    // Declared first, so it is destroyed last, after the transport built over it.
    ApplicationWindow app{GetModuleHandleA(nullptr), "ZAF Didud "};
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<Win32SkypeTransport> win32;
    std::unique_ptr<LoggingTransport> logging;
    std::unique_ptr<TSkypeControl> control;
    std::vector<std::string> log;
    std::int32_t lastCallId = -1;
};

// NAME then PROTOCOL 4 are sent, and taken by the client, before OnAttachSuccess.
TEST_F(SimLink, AttachHandshake) {
    Start("");
    AttachAndWait();
    // IndexOf gives -1 when a line is missing, so the EXPECT_GE on name also catches a NAME that
    // was never sent.
    const int name = IndexOf("sent NAME Application");
    const int protocol = IndexOf("sent PROTOCOL 4");
    const int success = IndexOf("AttachSuccess");
    // The broadcast must be the very first log entry, before any text is sent.
    EXPECT_EQ(IndexOf("discover"), 0) << Log();
    EXPECT_GE(name, 0) << Log();
    EXPECT_GT(protocol, name) << Log();
    EXPECT_GT(success, protocol) << Log();
    EXPECT_EQ(control->Protocol(), 4);
    // The client side is checked too: the simulator must have received NAME before PROTOCOL 4.
    ASSERT_TRUE(WaitForSimLine("recv PROTOCOL 4")) << Log();
    EXPECT_LT(Find("recv NAME Application"), Find("recv PROTOCOL 4")) << Log();
}

// Before attach success nothing reaches the client; the first text it sees is the NAME.
TEST_F(SimLink, SendCommandBeforeAttachSendsNothing) {
    Start("");
    // Both calls report true even before attach, yet nothing goes out; the checks below confirm
    // that the first text the client received was NAME and that PING never arrived.
    EXPECT_TRUE(control->SendCommand("PING"));
    EXPECT_TRUE(control->Ping());
    AttachAndWait();
    ASSERT_TRUE(WaitForSimLine("recv ")) << Log();
    EXPECT_EQ(Find("recv "), Find("recv NAME Application")) << Log();
    EXPECT_EQ(Find("recv PING"), -1) << Log();
}

TEST_F(SimLink, PingIsAnsweredByPong) {
    Start("");
    AttachAndWait();
    EXPECT_TRUE(control->Ping());
    ASSERT_TRUE(WaitForEvent("Pong")) << Log();
    EXPECT_TRUE(control->Ping());
    ASSERT_TRUE(WaitForEvent("Pong", 2)) << Log();
}

// A call's life arrives as typed events; the partner handle and the hang-up are answered.
TEST_F(SimLink, CallNotificationsArriveAsTypedEvents) {
    Start("--ringdelay 100");
    AttachAndWait();
    control->PlaceCall("+15551234");
    ASSERT_TRUE(WaitForEvent("CallInfo STATUS ROUTING")) << Log();
    // The id comes from the ROUTING event; the RINGING event checked below must carry the same id.
    const std::int32_t id = lastCallId;
    EXPECT_GT(id, 0);
    control->GetCallProperty(id, cpPartnerHandle);
    ASSERT_TRUE(WaitForEvent("CallInfo PARTNER_HANDLE +15551234")) << Log();
    ASSERT_TRUE(WaitForEvent("CallInfo STATUS RINGING")) << Log();
    EXPECT_EQ(lastCallId, id);
    control->SetCallProperty(id, cpStatus, "FINISHED");
    ASSERT_TRUE(WaitForEvent("CallInfo STATUS FINISHED")) << Log();
    EXPECT_LT(IndexOf("CallInfo STATUS ROUTING"), IndexOf("CallInfo STATUS RINGING"));
    EXPECT_GE(IndexOf("sent GET CALL " + std::to_string(id) + " PARTNER_HANDLE"), 0) << Log();
    EXPECT_GE(IndexOf("sent SET CALL " + std::to_string(id) + " STATUS FINISHED"), 0) << Log();
}

// Copy data from a window that is not the client's is passed on, not taken as a notification.
TEST_F(SimLink, CopyDataFromAnotherWindowIsLeftAlone) {
    Start("");
    AttachAndWait();
    const HWND appWindow = app.Handle();
    // The stranger's handler declines every message, so its window behaves with default handling
    // only.
    PeerWindow stranger([](HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; });
    const char text[] = "PONG";
    // The size includes the terminating zero: sizeof text is 5 for "PONG".
    COPYDATASTRUCT data{0, sizeof text, const_cast<char*>(text)};
    // wParam names the sender window; since this is not the client's window, the control must not
    // act on the data, and the message returns 0.
    const LRESULT result =
        SendMessageA(appWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(stranger.Handle()),
                     reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Count("Pong"), 0) << Log();
    EXPECT_EQ(Count("copydata PONG"), 0) << Log();
    // The same text from the client is taken.
    sim->SendLine("raw PONG");
    ASSERT_TRUE(WaitForEvent("Pong")) << Log();
}

// "API available" with AutoReAttach on: a new discover, a new success and identification.
TEST_F(SimLink, ReattachesWhenTheApiBecomesAvailable) {
    Start("");
    AttachAndWait();
    sim->SendLine("announce");
    ASSERT_TRUE(WaitForEvent("APIAvailable")) << Log();
    ASSERT_TRUE(WaitForEvent("AttachSuccess", 2)) << Log();
    // Two discovers and two NAMEs show a complete new attach round, not just a repeated success
    // event.
    EXPECT_EQ(Count("discover"), 2) << Log();
    EXPECT_EQ(Count("sent NAME Application"), 2) << Log();
    EXPECT_LT(IndexOf("APIAvailable"), static_cast<int>(log.size()));
}

// Arguments for the simulator, and the name of the attach event that those arguments must raise.
struct AttachStatusCase {
    const char* arguments;
    const char* event;
};

class SimAttachStatus : public SimLink, public ::testing::WithParamInterface<AttachStatusCase> {};

TEST_P(SimAttachStatus, RaisesItsEvent) {
    Start(GetParam().arguments);
    control->Attach(4);
    ASSERT_TRUE(WaitForEvent(GetParam().event)) << Log();
    // After a pending or refused status the control is not attached, so Ping still reports true
    // but sends nothing.
    EXPECT_FALSE(control->Attached());
    EXPECT_TRUE(control->Ping());
    EXPECT_EQ(Count("sent PING"), 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SimAttachStatus,
                         ::testing::Values(AttachStatusCase{"--attach 1", "AttachPending"},
                                           AttachStatusCase{"--attach 2", "AttachRefused"}));

// A block without a zero byte is read within its size.
TEST_F(SimLink, BlockWithoutZeroByteIsReadWithinItsSize) {
    Start("");
    AttachAndWait();
    sim->SendLine("rawnozero PONG");
    ASSERT_TRUE(WaitForEvent("Pong")) << Log();
    // Exactly one copydata event shows that the block was read once, as the four bytes within its
    // size.
    EXPECT_EQ(Count("copydata PONG"), 1) << Log();
}

// A client that stops answering does not freeze the program: the send gives up.
TEST_F(SimLink, HungClientMakesTheSendFailInsteadOfHanging) {
    // The send timeout of 300 ms is far shorter than the 1500 ms hang requested below, so a send
    // made during the hang must time out.
    Start("", /*sendTimeoutMs=*/300);
    AttachAndWait();
    sim->SendLine("hang 1500");
    // Pings only after the simulator reports that its hang began, so the send surely meets an
    // unresponsive client.
    ASSERT_TRUE(WaitForSimLine("hang ")) << Log();
    EXPECT_FALSE(control->Ping());
    // After the hang ends, the control must still count as attached: a failed send does not detach
    // it.
    ASSERT_TRUE(WaitForSimLine("hang over")) << Log();
    EXPECT_TRUE(control->Attached());
}

} // namespace
} // namespace didud
