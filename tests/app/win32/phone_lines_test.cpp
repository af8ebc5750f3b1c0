// The phone lines under Wine: a SIP line that cannot have its window says so through the
// program's failure reports and shows as not reachable; the line in use is lent to a test call
// and taken back.

#include "app/win32/phone_lines.h"
#include "tools/drive/wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud {
namespace {

// A Skype transport that goes nowhere: the program's link rests on it while the SIP line is in
// use or lent.
class IdleTransport final : public SkypeTransport {
public:
    std::uint32_t RegisterMessage(const char*) override { return 0xC100; }
    void HookApplicationWindow(Hook) override {}
    void UnhookApplicationWindow() override {}
    SkypeWindowHandle ApplicationWindowHandle() const override { return 0x1234; }
    void BroadcastDiscover(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendCopyData(SkypeWindowHandle, std::uintptr_t, const CopyDataRecord&) override {
        return 0;
    }
};

TSettings SipSettings() {
    TSettings settings;
    settings.PhoneLine = PhoneLineKind::Sip;
    settings.Sip.server = "127.0.0.1:9"; // nothing answers there; nothing is sent before a window
    settings.Sip.user = "alice";
    settings.Sip.registerWithServer = false;
    return settings;
}

// While it lives, no window can be made on this thread.
class WindowRefusal {
public:
    WindowRefusal() : hook_(SetWindowsHookExA(WH_CBT, &Refuse, nullptr, GetCurrentThreadId())) {}
    ~WindowRefusal() {
        if (hook_ != nullptr) {
            UnhookWindowsHookEx(hook_);
        }
    }
    WindowRefusal(const WindowRefusal&) = delete;
    WindowRefusal& operator=(const WindowRefusal&) = delete;
    bool Active() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK Refuse(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND) {
            return 1;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK hook_;
};

TEST(PhoneLines, ALineWithoutItsWindowIsNotReachableAndSaysWhy) {
    std::vector<std::string> failures;
    IdleTransport skype;
    PhoneLines lines(GetModuleHandleA(nullptr), skype,
                     ErrorReport([] { return true; },
                                 [&](std::string_view line) { failures.emplace_back(line); }));
    {
        WindowRefusal refusal;
        ASSERT_TRUE(refusal.Active());
        ASSERT_TRUE(lines.Apply(SipSettings()));
    }
    ASSERT_TRUE(lines.Status().has_value());
    EXPECT_EQ(*lines.Status(), SipLineState::NotReachable);
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].rfind("Creating the SIP line's window failed (error ", 0), 0U)
        << failures[0];
    EXPECT_EQ(SipStatusText(*lines.Status(), false), "not reachable");
}

// A connection nobody takes: the status row says so in the user's words.
TEST(PhoneLines, ARefusedConnectionIsShownAsTheReason) {
    IdleTransport skype;
    PhoneLines lines(GetModuleHandleA(nullptr), skype);
    TSettings settings = SipSettings();
    settings.Sip.transport = SipTransport::Tcp; // 127.0.0.1:9: nothing listens there
    ASSERT_TRUE(lines.Apply(settings));
    ASSERT_TRUE(
        drive::WaitUntil([&] { return lines.Status() == SipLineState::NotReachable; }, 10000));
    EXPECT_EQ(lines.StatusReason(), "connection refused");
    EXPECT_EQ(SipStatusText(*lines.Status(), false, lines.StatusReason()),
              "not reachable: connection refused");
}

TEST(PhoneLines, TheLineInUseIsLentOnceAndTakenBack) {
    IdleTransport skype;
    PhoneLines lines(GetModuleHandleA(nullptr), skype);
    EXPECT_EQ(lines.LendSipLine(), nullptr) << "nothing to lend on the Skype line";
    ASSERT_TRUE(lines.Apply(SipSettings()));
    Win32SipLine* inUse = lines.SipLineInUse();
    ASSERT_NE(inUse, nullptr);
    EXPECT_EQ(lines.Transport().ApplicationWindowHandle(),
              inUse->Transport().ApplicationWindowHandle());
    {
        auto loan = lines.LendSipLine();
        ASSERT_NE(loan, nullptr);
        EXPECT_EQ(&loan->Line(), inUse);
        EXPECT_EQ(lines.Transport().ApplicationWindowHandle(), skype.ApplicationWindowHandle())
            << "the program's link lets go of the line while it is lent";
        EXPECT_EQ(lines.LendSipLine(), nullptr) << "lent once at a time";
        EXPECT_FALSE(lines.Apply(SipSettings())) << "the same account keeps its line";
    }
    EXPECT_EQ(lines.SipLineInUse(), inUse);
    EXPECT_EQ(lines.Transport().ApplicationWindowHandle(),
              inUse->Transport().ApplicationWindowHandle());
    lines.Shutdown();
}

} // namespace
} // namespace didud
