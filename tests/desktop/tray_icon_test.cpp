/*
 * Tests TTrayIcon against a fake shell: each shell notify call goes through the ShellNotify hook
 * into `calls`, so the tests check the exact messages and records without touching the real tray.
 * The fixture builds an owner window under the application window. It then gives the tray an image
 * list of three icons and a popup menu whose second entry is a separator, and clears the calls
 * that setup made. Mouse events are sent straight to the tray window as its callback message. A
 * timer on the owner notices the opened menu and either closes it or posts keys to pick an item.
 * The retry fixture makes the fake shell refuse adds, to drive the tray's timed re-adds and its
 * error log.
 */
#include "desktop/win32/tray_icon.h"
#include "tools/drive/wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace didud {
namespace {

using drive::WaitUntil;
constexpr DWORD kWaitMs = 10000;

// The record is copied by value, so a later call cannot change what an earlier one captured.
struct ShellCall {
    DWORD message;
    NOTIFYICONDATAA data;
};

// What the menu-watching timer on the owner window saw and did.
struct MenuWatch {
    // Counts the open menus found; each right-button release is expected to add one.
    int menusSeen = 0;
    // Keys to post to an open menu; empty: close it.
    std::vector<WPARAM> keys;
};

// The same id is used by SetTimer, the WM_TIMER check below and KillTimer.
constexpr UINT_PTR kMenuWatchTimer = 77;

// The timer is set just before the tray's callback is sent and killed just after it, so its ticks
// arrive here only while that send, and any menu opened inside it, is still running.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kMenuWatchTimer) {
        auto* watch = reinterpret_cast<MenuWatch*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // "#32768" is the window class of an open popup menu. Only a visible one counts, so a tick
        // that comes before the menu shows does nothing and the timer keeps running.
        HWND menu = FindWindowA("#32768", nullptr);
        if (watch != nullptr && menu != nullptr && IsWindowVisible(menu)) {
            ++watch->menusSeen;
            // Killed at once, so one open menu is counted once and its keys are posted only once.
            KillTimer(window, kMenuWatchTimer);
            if (watch->keys.empty()) {
                // Closes the menu with no item chosen, which lets the send return.
                EndMenu();
            }
            // The open menu's loop takes these keys from the thread's queue. Keyboard moves skip
            // the separator, so the second down lands on the third item.
            for (const WPARAM key : watch->keys) {
                PostMessageA(window, WM_KEYDOWN, key, 0);
            }
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &OwnerProc;
        wc.hInstance = instance;
        wc.lpszClassName = "DidudTrayTestOwner";
        // Every test after the first registers a class that already exists; the failure is ignored
        // because the class is the same each time.
        RegisterClassExA(&wc);
        // The main window stand-in, owned by the application window as the program's is.
        owner.reset(CreateWindowExA(0, "DidudTrayTestOwner", "main", WS_OVERLAPPEDWINDOW, 10, 10,
                                    200, 100, application.Handle(), nullptr, instance, nullptr));
        ASSERT_TRUE(owner);
        // OwnerProc finds the watch through the owner's user data and skips the tick while it is
        // still null.
        SetWindowLongPtrA(owner.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&watch));
        // Made the main form, so the minimise and restore tests expect this window to hide and
        // show along with the application.
        application.MainForm = owner.get();
        application.Show();
        ShowWindow(owner.get(), SW_SHOW);

        // Built only once the windows exist, because it takes the owner's handle.
        tray.emplace(application, owner.get());
        // From here on, every shell call is recorded and reported as a success.
        tray->ShellNotify = [this](DWORD message, NOTIFYICONDATAA* data) {
            calls.push_back({message, *data});
            return TRUE;
        };
        // Copies, because the shared icons that LoadIcon returns must not be destroyed by the
        // list's owners.
        icons.Add(UniqueIcon(CopyIcon(LoadIconA(nullptr, IDI_APPLICATION))));
        icons.Add(UniqueIcon(CopyIcon(LoadIconA(nullptr, IDI_WARNING))));
        icons.Add(UniqueIcon(CopyIcon(LoadIconA(nullptr, IDI_ERROR))));
        tray->SetImageList(&icons);
        // Item 0. Its action shows the application and takes the icon out of the tray, the path
        // the minimise test follows.
        menu.Add("Restore", [this] {
            ++restoreClicks;
            tray->ShowApplication();
            tray->HideIcon();
        });
        // Item 1, which is why the toggle item is Items[2].
        menu.AddSeparator();
        menu.Add("Toggle Didud", [this] { ++toggleClicks; });
        tray->SetPopupMenu(&menu);
        // Cleared so that each test counts only the calls it causes.
        calls.clear();
    }

    // Destroys the tray before the menu, list and windows it points to.
    void TearDown() override { tray.reset(); }

    // Sends the icon's callback message as the shell does, with the menu watch running.
    void SendIconEvent(UINT mouseMessage) {
        SetTimer(owner.get(), kMenuWatchTimer, 30, nullptr);
        // Sent, not posted, so the tray handles the event, and any menu it opens, before this
        // returns. The mouse message goes in lParam.
        SendMessageA(tray->Handle(), TrayCallbackMessage, 0, mouseMessage);
        KillTimer(owner.get(), kMenuWatchTimer);
    }

    HINSTANCE instance = GetModuleHandleA(nullptr);
    ApplicationWindow application{instance, "ZAF Didud tray test "};
    UniqueWindow owner;
    MenuWatch watch;
    TImageList icons;
    TPopupMenu menu;
    // The items' default flags, as the program's settings set them.
    bool& restoreDefault() { return menu.Items[0].Default; }
    bool& toggleDefault() { return menu.Items[2].Default; }
    int restoreClicks = 0;
    int toggleClicks = 0;
    std::vector<ShellCall> calls;
    std::optional<TTrayIcon> tray;
};

TEST_F(TrayIconTest, IconRecordIsFilledForTheShell) {
    const std::string longHint(200, 'h');
    tray->SetHint(longHint);
    // A single modify, sent even though the icon is not yet shown.
    ASSERT_EQ(calls.size(), 1u);
    const NOTIFYICONDATAA& data = calls[0].data;
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(data.cbSize, sizeof(NOTIFYICONDATAA));
    EXPECT_EQ(data.hWnd, tray->Handle());
    EXPECT_EQ(data.uID, 0u);
    EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_TIP));
    EXPECT_EQ(data.uCallbackMessage, 1235u);
    EXPECT_NE(data.hIcon, nullptr); // image 0 of the list
    // The 200-character hint is cut to 127 characters, which leaves room in szTip for its
    // terminating NUL.
    EXPECT_EQ(std::string(data.szTip), std::string(127, 'h'));

    // The same hint again sends nothing; the same image index sends the picture again.
    tray->SetHint(longHint);
    EXPECT_EQ(calls.size(), 1u);
    tray->SetImageIndex(0);
    EXPECT_EQ(calls.size(), 2u);

    tray->ShowIcon();
    tray->ShowIcon(); // a second add; its failure would not be reported
    // Four calls: the hint, the image and the two adds.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(calls[3].data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_TIP | NIF_ICON));
    EXPECT_TRUE(tray->Visible());

    tray->SetShowHint(false);
    // Turning hints off sends a record with an empty tip instead of keeping the old text.
    EXPECT_EQ(calls.back().data.szTip[0], '\0');

    // Destroying a shown icon takes it out of the tray.
    tray.reset();
    EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_DELETE));
    // The delete record carries no NIF_ICON, unlike the add.
    EXPECT_EQ(calls.back().data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_TIP));
}

TEST_F(TrayIconTest, RightButtonReleaseOpensTheMenuAndDoubleClickRunsTheDefaultItem) {
    restoreDefault() = true;
    // Restore is the default item, yet a right-button release only opens the menu; the watch then
    // closes it without a choice.
    SendIconEvent(WM_RBUTTONUP);
    EXPECT_EQ(watch.menusSeen, 1);
    // The menu records the tray as the component that opened it.
    EXPECT_EQ(menu.PopupComponent, &*tray);
    EXPECT_EQ(restoreClicks + toggleClicks, 0); // closed without a choice

    // Other mouse messages open nothing.
    for (const UINT other : {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK, WM_LBUTTONUP, WM_MOUSEMOVE}) {
        // The watch timer runs for each of these, so any menu they opened would be counted.
        SendIconEvent(other);
    }
    EXPECT_EQ(watch.menusSeen, 1);

    // A double click runs the default item directly without opening the menu, as the final
    // menusSeen check confirms.
    SendIconEvent(WM_LBUTTONDBLCLK);
    EXPECT_EQ(restoreClicks, 1);
    EXPECT_EQ(toggleClicks, 0);

    restoreDefault() = false;
    // Moving the default flag changes what a double click runs.
    toggleDefault() = true;
    SendIconEvent(WM_LBUTTONDBLCLK);
    EXPECT_EQ(restoreClicks, 1);
    EXPECT_EQ(toggleClicks, 1);
    EXPECT_EQ(watch.menusSeen, 1);
}

TEST_F(TrayIconTest, ChoosingAMenuItemRunsItsAction) {
    watch.keys = {VK_DOWN, VK_DOWN, VK_RETURN}; // "Restore", then "Toggle Didud"
    SendIconEvent(WM_RBUTTONUP);
    EXPECT_EQ(watch.menusSeen, 1);
    EXPECT_EQ(toggleClicks, 1);
    EXPECT_EQ(restoreClicks, 0);
}

TEST_F(TrayIconTest, NothingHappensWhileDisabled) {
    restoreDefault() = true;
    // Disabled, with user hooks set and a default item ready, to show that none of them fires.
    tray->SetEnabled(false);
    int events = 0;
    tray->OnDblClick = [&] { ++events; };
    tray->OnPopupMenu = [&] { ++events; };
    for (const UINT message : {WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONUP}) {
        SendIconEvent(message);
    }
    EXPECT_EQ(watch.menusSeen, 0);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(restoreClicks, 0);

    // The icon itself still follows the program's state.
    tray->SetHint("ZAF Didud - ready");
    tray->SetImageIndex(1);
    // Two calls: the hint and the image changes still reach the shell.
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(TrayIconTest, MinimisingGoesToTheTrayAndRestoreComesBack) {
    tray->SetMinimizeToTray(true);
    int minimized = 0;
    tray->OnMinimize = [&] { ++minimized; };
    // The application window is minimised; the tray reacts only when the resulting messages are
    // pumped, hence the wait.
    ShowWindow(application.Handle(), SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return tray->Visible(); }, kWaitMs));
    EXPECT_EQ(minimized, 1);
    EXPECT_FALSE(IsWindowVisible(application.Handle()));
    EXPECT_FALSE(IsWindowVisible(owner.get()));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_ADD));
    // The add carries the picture.
    EXPECT_TRUE(calls.back().data.uFlags & NIF_ICON);

    // "Restore", run by a double click on the icon as its default item.
    restoreDefault() = true;
    // Cleared so that the only call left is the delete that HideIcon makes inside the Restore
    // action.
    calls.clear();
    SendIconEvent(WM_LBUTTONDBLCLK);
    EXPECT_EQ(restoreClicks, 1);
    EXPECT_FALSE(tray->Visible());
    EXPECT_TRUE(IsWindowVisible(application.Handle()));
    // Showing the application also takes it out of its minimised state.
    EXPECT_FALSE(IsIconic(application.Handle()));
    EXPECT_TRUE(IsWindowVisible(owner.get()));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_DELETE));
}

TEST_F(TrayIconTest, MinimisingWithoutTrayLeavesTheTaskbarButton) {
    tray->SetMinimizeToTray(false);
    ShowWindow(application.Handle(), SW_MINIMIZE);
    // With the tray off, the window stays minimised and visible, and no shell call is made.
    EXPECT_TRUE(WaitUntil([&] { return IsIconic(application.Handle()) != FALSE; }, kWaitMs));
    EXPECT_FALSE(tray->Visible());
    EXPECT_TRUE(IsWindowVisible(application.Handle()));
    EXPECT_TRUE(calls.empty());
}

TEST_F(TrayIconTest, ShellRestartPutsAShownIconBack) {
    tray->ShowIcon();
    calls.clear();
    // TaskbarCreated is the registered message the shell broadcasts when it starts. A shown icon
    // answers it with a delete and then a fresh add.
    SendMessageA(tray->Handle(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(tray->Visible());
}

TEST_F(TrayIconTest, ImageListChangesAndDestructionReachTheIcon) {
    auto list = std::make_unique<TImageList>();
    tray->SetImageList(list.get());
    // Index 0 of an empty list has no image.
    EXPECT_EQ(tray->Icon(), nullptr); // image 0 of an empty list: no picture
    calls.clear();
    // Adding to the list the tray uses sends one update carrying the new picture.
    list->Add(UniqueIcon(CopyIcon(LoadIconA(nullptr, IDI_APPLICATION))));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].data.hIcon, nullptr);
    list.reset();
    // Destroying the list clears the tray's pointer to it.
    EXPECT_EQ(tray->ImageList(), nullptr);
}

// The shell refuses the icon (at logon it may not be ready): the add is tried again on a timer.
struct RefusingShell {
    int refusals = 0; // how many adds to refuse; -1: all of them
    int adds = 0;
};

// The same fixture, with a shell that can refuse adds, a fast retry timer and an error log the
// test can read.
class TrayIconRetryTest : public TrayIconTest {
protected:
    void SetUp() override {
        TrayIconTest::SetUp();
        // Replaces the base hook. Only adds are counted and refused, and a refusal sets
        // ERROR_TIMEOUT (1460), the code the log lines are checked for.
        tray->ShellNotify = [this](DWORD message, NOTIFYICONDATAA* data) {
            calls.push_back({message, *data});
            if (message != NIM_ADD) {
                return TRUE;
            }
            ++shell.adds;
            // A count of 0 accepts the add, a positive count is used up one refusal at a time, and
            // -1 never runs down.
            if (shell.refusals != 0) {
                if (shell.refusals > 0) {
                    --shell.refusals;
                }
                SetLastError(ERROR_TIMEOUT);
                return FALSE;
            }
            return TRUE;
        };
        // One try every 20 ms.
        tray->RetryPeriodMs = 20;
        tray->RetryForMs = 200; // ten tries
        // logOn is read through the first callback, so a test can switch the log off; lines
        // collects what is written.
        tray->Errors = ErrorReport([this] { return logOn; },
                                   [this](std::string_view line) { lines.emplace_back(line); });
    }

    // Hidden in the tray, as a start minimised to the tray leaves the program.
    void HideProgram() {
        // Both windows are hidden, so giving up has something to show again.
        ShowWindow(owner.get(), SW_HIDE);
        ShowWindow(application.Handle(), SW_HIDE);
    }

    RefusingShell shell;
    bool logOn = true;
    std::vector<std::string> lines;
};

TEST_F(TrayIconRetryTest, ARefusedIconIsAddedAgainUntilTheShellTakesIt) {
    HideProgram();
    // The first add and two retries are refused, and the third retry gets in: four adds in all.
    shell.refusals = 3;
    tray->ShowIcon();
    EXPECT_TRUE(tray->Visible());
    EXPECT_TRUE(tray->Retrying());
    ASSERT_TRUE(WaitUntil([&] { return !tray->Retrying(); }, kWaitMs));
    EXPECT_EQ(shell.adds, 4);
    drive::PumpFor(100); // no more tries once it is in
    EXPECT_EQ(shell.adds, 4);
    EXPECT_FALSE(IsWindowVisible(owner.get())) << "the icon got in: the program stays hidden";
    // One line for each refusal.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("Tray : adding the icon failed (error 1460", 0), 0u) << line;
    }
}

TEST_F(TrayIconRetryTest, AnIconNeverTakenShowsTheHiddenProgram) {
    HideProgram();
    // Every add is refused, so the tries run out and the tray gives up.
    shell.refusals = -1;
    logOn = false;
    tray->ShowIcon();
    ASSERT_TRUE(WaitUntil([&] { return !tray->Retrying(); }, kWaitMs)) << shell.adds << " adds";
    EXPECT_EQ(shell.adds, 11) << "the first add and ten tries";
    // A tick already on its way when the tries ended (Wine delivers some) tries nothing more.
    SendMessageA(tray->Handle(), WM_TIMER, 1, 0);
    EXPECT_EQ(shell.adds, 11);
    EXPECT_FALSE(tray->Retrying());
    // Giving up shows both hidden windows again.
    EXPECT_TRUE(IsWindowVisible(owner.get()));
    EXPECT_TRUE(IsWindowVisible(application.Handle()));
    EXPECT_TRUE(lines.empty()) << "nothing is written while the log is off";
}

TEST_F(TrayIconRetryTest, TheShellStartingEndsTheTriesWithAFreshAdd) {
    HideProgram();
    shell.refusals = 1;
    tray->RetryPeriodMs = 60000; // no try of its own during the test
    tray->ShowIcon();
    ASSERT_TRUE(tray->Retrying());
    // The shell-start add succeeds, ending the pending tries; that makes two adds.
    SendMessageA(tray->Handle(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_FALSE(tray->Retrying());
    EXPECT_EQ(shell.adds, 2);
    EXPECT_TRUE(tray->Visible());
}

TEST_F(TrayIconRetryTest, HidingTheIconEndsTheTriesAndASecondAddIsNotRetried) {
    shell.refusals = -1;
    tray->ShowIcon();
    ASSERT_TRUE(tray->Retrying());
    tray->HideIcon();
    EXPECT_FALSE(tray->Retrying());

    // The next add is accepted, so the icon is in.
    shell.refusals = 0;
    tray->ShowIcon();
    shell.refusals = -1;
    tray->ShowIcon(); // already shown: the shell's refusal of a second add means nothing
    EXPECT_FALSE(tray->Retrying());
    // One line, from the first refused add; the refused second add is neither logged nor retried.
    EXPECT_EQ(lines.size(), 1u);
}

} // namespace
} // namespace didud
