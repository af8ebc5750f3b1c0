// watcher-sim read from outside, the way a probe reads it: top-level windows by title, control
// texts with a bounded WM_GETTEXT, and 1010's enabled state; changed through its stdin.

#include "tools/drive/drive.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using didud::drive::ChildProcess;
// Deadline in milliseconds for the simulator's printed lines and for its exit.
constexpr DWORD kDeadlineMs = 10000;

// The sim's top-level windows whose titles begin with prefix, in enumeration order.
std::vector<HWND> WatcherWindows(DWORD process, const std::string& prefix = "ZAF Watch (") {
    // Carries arguments and results through EnumWindows' LPARAM, because the callback is a
    // capture-less lambda converted to a plain function pointer.
    struct Search {
        DWORD process;
        std::string prefix;
        std::vector<HWND> found;
    } search{process, prefix, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            std::array<char, 255> title{};
            GetWindowTextA(hwnd, title.data(), 255);
            // Skips windows of other processes; rfind(prefix, 0) == 0 tests "starts with", so "ZAF
            // Watch (Demo server)" matches the default prefix.
            if (owner == s->process && std::string(title.data()).rfind(s->prefix, 0) == 0) {
                s->found.push_back(hwnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Returns "<absent>" when no control has the id, and "<timeout>" when the control does not answer
// within one second.
std::string ControlText(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    if (control == nullptr) {
        return "<absent>";
    }
    std::array<char, 256> buffer{};
    DWORD_PTR copied = 0;
    // wParam limits the copy to the 256-byte buffer; copied is the length WM_GETTEXT reports
    // without the zero, so the string has the exact text.
    if (!SendMessageTimeoutA(control, WM_GETTEXT, buffer.size(),
                             reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG, 1000,
                             &copied)) {
        return "<timeout>";
    }
    return std::string(buffer.data(), copied);
}

class WatcherSimTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (sim_) {
            sim_->QuitOrKill("quit", kDeadlineMs);
        }
    }

    void Start(const std::string& arguments = "") {
        sim_ = ChildProcess::Start(didud::drive::BesideThisProgram("watcher-sim.exe"), arguments);
        ASSERT_NE(sim_, nullptr) << "not started, error " << GetLastError();
        ASSERT_TRUE(Printed(" ready")) << sim_->Output();
        const std::string output = sim_->Output();
        // The handle comes from the printed "opened 0x..." line: at + 9 skips "opened 0x", and
        // stoull in base 16 stops at the first non-hex character, so "opened 0x2A04C0" gives
        // 0x2A04C0.
        const auto at = output.find("opened 0x");
        ASSERT_NE(at, std::string::npos);
        window_ = reinterpret_cast<HWND>(
            static_cast<UINT_PTR>(std::stoull(output.substr(at + 9), nullptr, 16)));
        // The owning process id, used to filter EnumWindows down to the simulator's windows.
        GetWindowThreadProcessId(window_, &process_);
    }
    // Pumps messages until some line the simulator printed, old or new, holds `text`.
    bool Printed(const std::string& text) {
        return didud::drive::WaitUntil([&] { return sim_->CountLines(text) > 0; }, kDeadlineMs);
    }
    // Sends a command and waits for the line it prints.
    void Do(const std::string& command, const std::string& printed) {
        sim_->SendLine(command);
        ASSERT_TRUE(Printed(printed)) << command << "\n" << sim_->Output();
    }

    std::unique_ptr<ChildProcess> sim_;
    HWND window_ = nullptr;
    DWORD process_ = 0;
};

TEST_F(WatcherSimTest, ShowsTheDefaultWatcherWindow) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto windows = WatcherWindows(process_);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], window_);
    std::array<char, 255> title{};
    GetWindowTextA(window_, title.data(), 255);
    EXPECT_STREQ(title.data(), "ZAF Watch (Demo server)");
    EXPECT_TRUE(IsWindowVisible(window_));
    // Per the command test's printed lines, 1037 holds the address, 1027 the server name and 1015
    // the game state; 1010 starts enabled.
    EXPECT_EQ(ControlText(window_, 1037), "192.168.0.10:27015");
    EXPECT_EQ(ControlText(window_, 1027), "Demo server");
    EXPECT_EQ(ControlText(window_, 1015), "In game");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window_, 1010)));
}

TEST_F(WatcherSimTest, StartOptionsSetTheTextsAndTheTitle) {
    // --state "" gives an empty text, and --disabled starts 1010 disabled.
    ASSERT_NO_FATAL_FAILURE(
        Start("--name \"Big one\" --address 10.0.0.1:1 --state \"\" --disabled"));
    EXPECT_EQ(WatcherWindows(process_, "ZAF Watch (Big one)").size(), 1u);
    EXPECT_EQ(ControlText(window_, 1037), "10.0.0.1:1");
    EXPECT_EQ(ControlText(window_, 1027), "Big one");
    EXPECT_EQ(ControlText(window_, 1015), "");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, 1010)));
}

TEST_F(WatcherSimTest, CommandsChangeTheControls) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        const char* command;
        const char* printed;
        int id;
        const char* text;
    };
    // Each command prints a line naming its control; the text is read only after that line
    // appears, so the change has been made.
    const Case cases[] = {
        {"address 1.2.3.4:5", "1037 address \"1.2.3.4:5\"", 1037, "1.2.3.4:5"},
        {"name Other", "1027 server name \"Other\"", 1027, "Other"},
        {"state Warmup", "1015 game state \"Warmup\"", 1015, "Warmup"},
        {"state", "1015 game state \"\"", 1015, ""},
        {"text 1027 x y", "1027 server name \"x y\"", 1027, "x y"},
        {"remove 1015", "1015 removed", 1015, "<absent>"},
    };
    for (const Case& c : cases) {
        Do(c.command, c.printed);
        EXPECT_EQ(ControlText(window_, c.id), c.text) << c.command;
    }
}

TEST_F(WatcherSimTest, IndicatorFollowsEnableAndDisable) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Do("disable", "1010 disabled");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, 1010)));
    Do("enable", "1010 enabled");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window_, 1010)));
    // Once 1010 is removed, GetDlgItem finds nothing.
    Do("remove 1010", "1010 removed");
    EXPECT_EQ(GetDlgItem(window_, 1010), nullptr);
}

TEST_F(WatcherSimTest, TitleCommandRenamesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The new title no longer starts with "ZAF Watch (", so the default search finds no window.
    Do("title Not ZAF Watch (x)", "title \"Not ZAF Watch (x)\"");
    EXPECT_TRUE(WatcherWindows(process_).empty());
    EXPECT_EQ(WatcherWindows(process_, "Not ZAF Watch (x)").size(), 1u);
}

TEST_F(WatcherSimTest, SecondWindowIsAddressedWithItsPrefix) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Do("second", "w2 opened");
    Do("w2 disable", "w2 1010 disabled");
    const auto windows = WatcherWindows(process_);
    ASSERT_EQ(windows.size(), 2u);
    // Enumeration order is not fixed, so the second window is whichever is not window_.
    HWND second = windows[0] == window_ ? windows[1] : windows[0];
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(second, 1010)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window_, 1010)));
    Do("w2 close", "w2 window closed");
    EXPECT_EQ(WatcherWindows(process_).size(), 1u);
}

TEST_F(WatcherSimTest, FillerWindowsAreTopLevel) {
    // Fifty top-level filler windows must all be found by their title prefix.
    ASSERT_NO_FATAL_FAILURE(Start("--windows 50"));
    EXPECT_TRUE(Printed("windows 50 filler windows open"));
    EXPECT_EQ(WatcherWindows(process_, "Filler window ").size(), 50u);
}

TEST_F(WatcherSimTest, ClosingTheWindowEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // A posted WM_CLOSE returns at once, so the exit is awaited separately.
    PostMessageA(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(sim_->WaitForExit(kDeadlineMs)) << sim_->Output();
}

} // namespace
