// The Win32 transport against windows of another thread: registered numbers, the discover
// broadcast, copy data both ways, bounded sends, and Skype's answers arriving inside a send.

#include "skype/skype_control.h"
#include "skype/win32/win32_skype_transport.h"
#include "tests/skype/win32/peer_window.h"
#include "tools/drive/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace didud {
namespace {

using drive::WaitUntil;
using testing::PeerWindow;

// Deadline in milliseconds for the broadcast test's WaitUntil; the peer records the discover on
// its own thread, so the test polls for it instead of reading it at once.
constexpr DWORD kWaitMs = 10000;

// What a peer saw, shared between its thread and the test's.
struct Seen {
    // Guards the four vectors, which the peer's thread fills in Add while the test thread reads
    // them; the two counters are atomics and need no lock.
    std::mutex lock;
    // The four vectors grow together, one entry per WM_COPYDATA, so index i in each describes the
    // same message.
    std::vector<std::string> texts;
    std::vector<UINT> cbData;
    std::vector<ULONG_PTR> dwData;
    std::vector<WPARAM> senders;
    std::atomic<int> discovers{0};
    std::atomic<WPARAM> discoverSender{0};

    // A WM_COPYDATA record's memory belongs to the sender and is valid only while the message is
    // handled, so the bytes are copied here rather than kept as a pointer.
    void Add(WPARAM sender, const COPYDATASTRUCT& data) {
        std::lock_guard<std::mutex> guard(lock);
        // Built from pointer and length, so an embedded zero is kept: "PING" sent with cbData 5 is
        // stored as "PING\0", which is what the copy data test compares.
        texts.emplace_back(static_cast<const char*>(data.lpData), data.cbData);
        cbData.push_back(data.cbData);
        dwData.push_back(data.dwData);
        senders.push_back(sender);
    }
    // Takes the lock so reading the size cannot overlap a push_back in Add.
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return texts.size();
    }
};

// Each test gets a fresh application window created on the test thread, which the transport under
// test wraps.
class Win32Transport : public ::testing::Test {
protected:
    ApplicationWindow app{GetModuleHandleA(nullptr), "ZAF Didud "};
};

TEST_F(Win32Transport, RegistersTheSameNumbersAsAnyProgram) {
    Win32SkypeTransport transport(app);
    // Skype and the program meet only on the shared number, so RegisterMessage must give what
    // RegisterWindowMessageA gives for the same name; registered numbers start at 0xC000 and
    // differ between names.
    const std::uint32_t attach = transport.RegisterMessage("SkypeControlAPIAttach");
    EXPECT_GE(attach, 0xC000U);
    EXPECT_EQ(attach, RegisterWindowMessageA("SkypeControlAPIAttach"));
    EXPECT_NE(transport.RegisterMessage("SkypeControlAPIDiscover"), attach);
    EXPECT_EQ(transport.ApplicationWindowHandle(), ToSkypeHandle(app.Handle()));
}

TEST_F(Win32Transport, BroadcastReachesOtherTopLevelWindows) {
    Win32SkypeTransport transport(app);
    const UINT discover = transport.RegisterMessage("SkypeControlAPIDiscover");
    Seen seen;
    // Only the discover message is claimed; for every other message the handler returns false.
    PeerWindow peer([&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != discover) {
            return false;
        }
        // wParam carries the sender's window, compared below with the application window handed to
        // BroadcastDiscover.
        seen.discoverSender = wParam;
        ++seen.discovers;
        result = 1;
        return true;
    });
    transport.BroadcastDiscover(discover, ToSkypeHandle(app.Handle()), 0);
    ASSERT_TRUE(WaitUntil([&] { return seen.discovers.load() > 0; }, kWaitMs));
    EXPECT_EQ(seen.discoverSender.load(), reinterpret_cast<WPARAM>(app.Handle()));
}

TEST_F(Win32Transport, CopyDataCarriesTheBytesAndTheAnswer) {
    Win32SkypeTransport transport(app);
    Seen seen;
    // Atomic because the peer's thread reads it while the test thread changes it between the two
    // sends.
    std::atomic<LRESULT> answer{1};
    PeerWindow peer([&](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message != WM_COPYDATA) {
            return false;
        }
        seen.Add(wParam, *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        result = answer.load();
        return true;
    });
    const char bytes[] = "PING";
    CopyDataRecord record;
    // cbData 5 counts the terminating zero of "PING", so the peer receives five bytes.
    record.cbData = 5;
    record.lpData = bytes;
    // The two sends answer 1 and then 0 as the peer's result changes, so SendCopyData passes the
    // receiver's answer through.
    EXPECT_EQ(
        transport.SendCopyData(ToSkypeHandle(peer.Handle()), ToSkypeHandle(app.Handle()), record),
        1);
    answer = 0;
    EXPECT_EQ(
        transport.SendCopyData(ToSkypeHandle(peer.Handle()), ToSkypeHandle(app.Handle()), record),
        0);
    // Checked without waiting: the test relies on SendCopyData returning only after the peer has
    // handled the message.
    ASSERT_EQ(seen.Count(), 2U);
    EXPECT_EQ(seen.texts[0], std::string("PING\0", 5));
    EXPECT_EQ(seen.cbData[0], 5U);
    EXPECT_EQ(seen.dwData[0], 0U);
    EXPECT_EQ(seen.senders[0], reinterpret_cast<WPARAM>(app.Handle()));
}

// The peer is destroyed at the closing brace, so gone names a window that no longer exists; a send
// to it and a send to handle 0 must both answer 0.
TEST_F(Win32Transport, SendToAGoneWindowAnswersZero) {
    Win32SkypeTransport transport(app);
    HWND gone = nullptr;
    {
        PeerWindow peer([](HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; });
        gone = peer.Handle();
    }
    const char bytes[] = "PING";
    CopyDataRecord record;
    record.cbData = 5;
    record.lpData = bytes;
    EXPECT_EQ(transport.SendCopyData(ToSkypeHandle(gone), ToSkypeHandle(app.Handle()), record), 0);
    EXPECT_EQ(transport.SendCopyData(0, ToSkypeHandle(app.Handle()), record), 0);
}

// A window that does not answer in time: the send gives up and counts as answered 0.
TEST_F(Win32Transport, SendToABusyWindowIsBounded) {
    // The peer holds the message for up to 20 seconds, far past the 300 ms send timeout, so the
    // send gives up first.
    Win32SkypeTransport transport(app, /*sendTimeoutMs=*/300);
    // Manual-reset event, not signalled at first; it is set only after the send has returned.
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(release, nullptr);
    std::atomic<bool> entered{false};
    {
        PeerWindow peer([&](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
            if (message != WM_COPYDATA) {
                return false;
            }
            entered = true;
            WaitForSingleObject(release, 20000);
            result = 1;
            return true;
        });
        const char bytes[] = "PING";
        CopyDataRecord record;
        record.cbData = 5;
        record.lpData = bytes;
        EXPECT_EQ(transport.SendCopyData(ToSkypeHandle(peer.Handle()), ToSkypeHandle(app.Handle()),
                                         record),
                  0);
        // entered shows the message did reach the peer, so the 0 comes from the timeout rather
        // than a failed send.
        EXPECT_TRUE(entered.load());
        // Lets the peer's handler return now instead of running out its 20-second wait.
        SetEvent(release);
    }
    CloseHandle(release);
}

// While the program waits on a send, the answer Skype sends back is taken by the hook.
TEST_F(Win32Transport, AnswersSentDuringASendReachTheHook) {
    Win32SkypeTransport transport(app);
    const HWND appWindow = app.Handle();
    // The peer replies inside its handler, sending WM_COPYDATA back to the window in wParam while
    // the transport's send is still waiting on it.
    PeerWindow peer([&](HWND self, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != WM_COPYDATA) {
            return false;
        }
        const char reply[] = "PONG";
        // Fields are dwData, cbData, lpData; sizeof reply is 5, the zero included.
        COPYDATASTRUCT data{0, sizeof reply, const_cast<char*>(reply)};
        SendMessageA(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(self),
                     reinterpret_cast<LPARAM>(&data));
        result = 1;
        return true;
    });
    std::vector<std::string> log;
    transport.HookApplicationWindow([&](SkypeMessage& m) {
        if (m.msg != kWmCopyData) {
            return false;
        }
        const auto* record = reinterpret_cast<const CopyDataRecord*>(m.lParam);
        // cbData - 1 drops the terminating zero, so the logged text is "PONG".
        log.push_back(
            std::string(static_cast<const char*>(record->lpData), record->cbData - 1) +
            (m.wParam == ToSkypeHandle(peer.Handle()) ? " from peer" : " from elsewhere"));
        // The value the peer's SendMessageA gets back; the peer does not look at it.
        m.result = 7;
        return true;
    });
    const char bytes[] = "PING";
    CopyDataRecord record;
    record.cbData = 5;
    record.lpData = bytes;
    // Still 1: the outer send's answer is the peer's result, not the hook's 7.
    EXPECT_EQ(
        transport.SendCopyData(ToSkypeHandle(peer.Handle()), ToSkypeHandle(appWindow), record), 1);
    // Exactly one entry, written on the test thread during the send, shows the reply came from the
    // peer's window.
    EXPECT_EQ(log, (std::vector<std::string>{"PONG from peer"}));
    transport.UnhookApplicationWindow();
}

// DispatchToSkypeHook is checked without any window: the COPYDATASTRUCT reaches the hook as a
// CopyDataRecord with the same fields, and the hook's result and return value come back.
TEST(Win32Dispatch, TranslatesCopyDataAndPassesTheResult) {
    const char bytes[] = "CALL 5 STATUS RINGING";
    // cbData 9 is shorter than the text; the record carries the same pointer and count, so only
    // "CALL 5 ST" would be read.
    COPYDATASTRUCT data{42, 9, const_cast<char*>(bytes)};
    SkypeMessage seen;
    CopyDataRecord seenRecord;
    const SkypeTransport::Hook hook = [&](SkypeMessage& m) {
        seen = m;
        if (m.msg == kWmCopyData && m.lParam != 0) {
            // Copied inside the hook because the checks run after dispatch returns.
            seenRecord = *reinterpret_cast<const CopyDataRecord*>(m.lParam);
        }
        m.result = 1;
        return m.msg == kWmCopyData;
    };
    LRESULT result = 0;
    EXPECT_TRUE(
        DispatchToSkypeHook(hook, WM_COPYDATA, 0x1234, reinterpret_cast<LPARAM>(&data), result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.wParam, 0x1234U);
    EXPECT_EQ(seenRecord.dwData, 42U);
    EXPECT_EQ(seenRecord.cbData, 9U);
    EXPECT_EQ(seenRecord.lpData, bytes);
    result = 0;
    // The hook sets m.result to 1 but returns false for WM_USER, and result stays 0, so the result
    // is passed back only when the hook claims the message.
    EXPECT_FALSE(DispatchToSkypeHook(hook, WM_USER, 1, 2, result));
    EXPECT_EQ(result, 0);
    // With no hook, nothing is dispatched and the call answers false.
    EXPECT_FALSE(DispatchToSkypeHook(nullptr, WM_COPYDATA, 1, 0, result));
}

// The link over this transport: hooked on construction, unhooked on destruction.
TEST_F(Win32Transport, ControlHooksAndUnhooksTheApplicationWindow) {
    Win32SkypeTransport transport(app);
    const UINT attach = RegisterWindowMessageA("SkypeControlAPIAttach");
    int successes = 0;
    {
        // The control hooks the application window when built: an attach message with lParam 1
        // reaches OnAttachPending and is answered 1.
        TSkypeControl control(transport);
        control.OnAttachPending = [&](TSkypeControl&) { ++successes; };
        EXPECT_EQ(SendMessageA(app.Handle(), attach, 0, 1), 1);
        EXPECT_EQ(successes, 1);
    }
    // After the control is destroyed, the same message is answered 0 and the callback count stays
    // at 1.
    EXPECT_EQ(SendMessageA(app.Handle(), attach, 0, 1), 0);
    EXPECT_EQ(successes, 1);
}

} // namespace
} // namespace didud
