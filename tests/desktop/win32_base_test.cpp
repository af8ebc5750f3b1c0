// The Windows base under Wine: every owner frees what it holds exactly once and nothing it gave
// away; a class registers once; a window reaches its object from WM_NCCREATE to WM_NCDESTROY;
// a failure is written only while the log is on.

#include "desktop/win32/gdiplus_session.h"
#include "desktop/win32/task_window.h"
#include "desktop/win32/win32_error.h"
#include "desktop/win32/win32_handles.h"
#include "desktop/win32/win32_window.h"

#include <gtest/gtest.h>

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>
#include <gdiplus.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace didud {
namespace {

// GetHandleInformation fails on a closed handle, so this tells whether the value still names an
// open kernel object.
bool KernelHandleOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

// GetObjectType returns 0 for a GDI handle whose object is gone.
bool GdiObjectAlive(HGDIOBJ object) {
    return GetObjectType(object) != 0;
}

TEST(UniqueHandle, FreesOnceAndNeverWhatItGaveAway) {
    HANDLE raw = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        UniqueKernelHandle owner(raw);
        // A move empties its source, so only the final owner closes the handle.
        UniqueKernelHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), raw);
        UniqueKernelHandle assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(moved);
        // Still open after two moves: neither move closed it.
        EXPECT_TRUE(KernelHandleOpen(raw));
    }
    EXPECT_FALSE(KernelHandleOpen(raw)) << "the last owner closes it";

    HANDLE kept = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        UniqueKernelHandle owner(kept);
        // release hands the handle back and empties the owner, so the owner's end closes nothing.
        EXPECT_EQ(owner.release(), kept);
    }
    EXPECT_TRUE(KernelHandleOpen(kept)) << "released: not closed";
    // Taken into ownership again, so the handle is closed when the test ends.
    UniqueKernelHandle second(kept);

    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE next = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    UniqueKernelHandle replaced(first);
    replaced.reset(next);
    EXPECT_FALSE(KernelHandleOpen(first)) << "reset closes the old handle";
    EXPECT_TRUE(KernelHandleOpen(next));
}

TEST(UniqueHandle, EachKindFreesItsOwn) {
    HGDIOBJ brush = CreateSolidBrush(RGB(1, 2, 3));
    { UniqueGdiObject owner(brush); }
    EXPECT_FALSE(GdiObjectAlive(brush));

    HDC memory = CreateCompatibleDC(nullptr);
    ASSERT_NE(memory, nullptr);
    { UniqueMemoryDc owner(memory); }
    EXPECT_FALSE(GdiObjectAlive(memory));

    HMENU menu = CreatePopupMenu();
    { UniqueMenu owner(menu); }
    EXPECT_FALSE(IsMenu(menu));

    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    { UniqueWindow owner(window); }
    EXPECT_FALSE(IsWindow(window));

    // A key opened for real, so that its closing shows as a later query failing.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    { UniqueRegistryKey owner(key); }
    DWORD subkeys = 0;
    EXPECT_NE(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);

    // A copy, because a shared icon from LoadIcon is not to be destroyed.
    HICON icon = CopyIcon(LoadIconA(nullptr, IDI_APPLICATION));
    ASSERT_NE(icon, nullptr);
    { UniqueIcon owner(icon); }
    ICONINFO info{};
    // GetIconInfo fails once the icon has been destroyed.
    EXPECT_FALSE(GetIconInfo(icon, &info));
}

TEST(ScopedOwners, ASelectedObjectIsPutBackAndTheDcGivenBack) {
    UniqueMemoryDc memory(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(memory);
    // The DC's first brush, which must be selected back when the scope ends.
    const HGDIOBJ before = GetCurrentObject(memory.get(), OBJ_BRUSH);
    UniqueGdiObject brush(CreateSolidBrush(RGB(10, 20, 30)));
    {
        SelectedObject selected(memory.get(), brush.get());
        EXPECT_EQ(GetCurrentObject(memory.get(), OBJ_BRUSH), brush.get());
    }
    EXPECT_EQ(GetCurrentObject(memory.get(), OBJ_BRUSH), before);

    // With no argument it holds a DC that GetObjectType reports as a plain DC.
    const WindowDc screen;
    ASSERT_TRUE(screen);
    EXPECT_EQ(GetObjectType(screen.get()), static_cast<DWORD>(OBJ_DC));
    // 96 is the base DPI; larger display scales report more.
    EXPECT_GE(ScreenDpi(), 96);
}

TEST(ScopedOwners, GdiplusSessionsNest) {
    const GdiplusSession outer;
    ASSERT_TRUE(outer.Started());
    {
        const GdiplusSession inner;
        EXPECT_TRUE(inner.Started());
    }
    // GDI+ still works once the inner session has shut down.
    const Gdiplus::Bitmap bitmap(4, 4, PixelFormat32bppARGB);
    EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok);
}

// An object that records what its window told it.
class Recorder {
public:
    // Every message, in the order it arrived.
    std::vector<UINT> seen;
    HWND window = nullptr;
    // Reached through MemberWindowProc for the window whose create parameter pointed at this
    // object.
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        seen.push_back(message);
        window = hwnd;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    bool Saw(UINT message) const {
        for (const UINT m : seen) {
            if (m == message) {
                return true;
            }
        }
        return false;
    }
};

TEST(WindowClass, RegistersOnceAndLeadsEachWindowToItsObject) {
    WNDCLASSEXA windowClass{};
    // One template procedure serves every window of the class; each window's object comes from its
    // own create parameter.
    windowClass.lpfnWndProc = &MemberWindowProc<Recorder>;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "DidudBaseTestWindow";
    ASSERT_TRUE(RegisterWindowClass(windowClass));
    EXPECT_TRUE(RegisterWindowClass(windowClass)) << "a second registration is no failure";

    Recorder first;
    Recorder second;
    UniqueWindow a(CreateWindowExA(0, "DidudBaseTestWindow", "", WS_POPUP, 0, 0, 1, 1, nullptr,
                                   nullptr, windowClass.hInstance, &first));
    UniqueWindow b(CreateWindowExA(0, "DidudBaseTestWindow", "", WS_POPUP, 0, 0, 1, 1, nullptr,
                                   nullptr, windowClass.hInstance, &second));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    ASSERT_FALSE(first.seen.empty());
    // WM_NCCREATE comes first, so the object is attached before any other creation message.
    EXPECT_EQ(first.seen.front(), static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(first.window, a.get());
    EXPECT_EQ(second.window, b.get());

    SendMessageA(a.get(), WM_USER + 5, 0, 0);
    EXPECT_TRUE(first.Saw(WM_USER + 5));
    // A message sent to one window reaches only that window's object.
    EXPECT_FALSE(second.Saw(WM_USER + 5));

    a.reset();
    // WM_NCDESTROY is the last message a window gets, so the object is reached until the very end.
    EXPECT_EQ(first.seen.back(), static_cast<UINT>(WM_NCDESTROY));

    WNDCLASSEXA nameless{};
    nameless.lpfnWndProc = &MemberWindowProc<Recorder>;
    nameless.hInstance = GetModuleHandleA(nullptr);
    nameless.lpszClassName = "";
    // A class with an empty name is refused.
    EXPECT_FALSE(RegisterWindowClass(nameless));
}

// State a control's window owns; a watcher sees through its token when it is gone.
struct Counted {
    // Its weak watcher expires when the state is deleted, which is how the test sees the free.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    int value = 0;
};

// The state is made on WM_NCCREATE and deleted on WM_NCDESTROY, the first and last messages of a
// window, so its life matches the window's.
LRESULT CALLBACK CountedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        WindowState<Counted>::Create(window);
    } else if (message == WM_NCDESTROY) {
        WindowState<Counted>::Destroy(window);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(WindowClass, AControlOwnsItsStateFromCreationToDestruction) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    ASSERT_TRUE(RegisterWindowClass(instance, "DidudBaseTestControl", &CountedProc));
    UniqueWindow control(CreateWindowExA(0, "DidudBaseTestControl", "", WS_POPUP, 0, 0, 1, 1,
                                         nullptr, nullptr, instance, nullptr));
    ASSERT_TRUE(control);
    // Of is given the class name and returns null for a window of any other class.
    Counted* state = WindowState<Counted>::Of(control.get(), "DidudBaseTestControl");
    ASSERT_NE(state, nullptr);
    const std::weak_ptr<int> watch = state->token;
    state->value = 7;
    // A second look returns the same object, not a new one.
    EXPECT_EQ(WindowState<Counted>::Of(control.get(), "DidudBaseTestControl")->value, 7);

    // A window of another class: its user data is not read as ours.
    UniqueWindow other(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                       instance, nullptr));
    // A STATIC window given nonzero user data, so only the class check keeps it from being read as
    // a state.
    SetWindowLongPtrA(other.get(), GWLP_USERDATA, 1234);
    EXPECT_EQ(WindowState<Counted>::Of(other.get(), "DidudBaseTestControl"), nullptr);

    control.reset();
    // The state goes with its window, whose destruction deletes it.
    EXPECT_TRUE(watch.expired()) << "the state goes with its window";
}

TEST(ErrorReport, WritesTheCallAndTheSystemTextOnlyWhileOn) {
    bool on = false;
    int asked = 0;
    std::vector<std::string> lines;
    const ErrorReport report(
        [&] {
            ++asked;
            return on;
        },
        [&](std::string_view line) { lines.emplace_back(line); });
    report.Failed("CreateWindowExA", ERROR_ACCESS_DENIED);
    // The on-check is asked once for each failure, even while it returns false.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(lines.empty());

    on = true;
    report.Failed("CreateWindowExA", ERROR_ACCESS_DENIED);
    ASSERT_EQ(lines.size(), 1u);
    // The line holds the call's name, "failed", the error number and the system's text for it,
    // with no trailing newline.
    EXPECT_EQ(lines[0], "CreateWindowExA failed (error 5: " + SystemErrorText(5) + ")");
    EXPECT_FALSE(SystemErrorText(ERROR_ACCESS_DENIED).empty());
    EXPECT_NE(lines[0].back(), '\n');

    ErrorReport nowhere;
    nowhere.Failed("RegisterClassExA", ERROR_CLASS_ALREADY_EXISTS); // tells nobody, no crash
}

} // namespace
} // namespace didud

namespace didud {
namespace {

// Lets the thread's messages run until `done` or a deadline.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
    // The condition is checked before each wait, so one already true returns without waiting.
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        // Waits up to 50 ms or until a message arrives, then dispatches everything queued.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
    }
    return true;
}

TEST(TaskWindow, RunsTasksInOrderLaterAndThoseTheyPostInTheNextRound) {
    TaskWindow window;
    std::vector<std::string> ran;
    int rounds = 0;
    window.AfterMessage = [&] { ++rounds; };
    // Posted before Create; it is kept and runs first once the window exists.
    window.Post([&] { ran.push_back("before the window"); });
    ASSERT_TRUE(window.Create(GetModuleHandleA(nullptr)));
    window.Post([&] {
        ran.push_back("first");
        // Posted from inside a running task, it waits for the next round, after "second".
        window.Post([&] { ran.push_back("posted by first"); });
    });
    window.Post([&] { ran.push_back("second"); });
    EXPECT_TRUE(ran.empty()) << "nothing runs inside Post";
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(
        ran, (std::vector<std::string>{"before the window", "first", "second", "posted by first"}));
    // At least two rounds: one for the first batch and another for the task posted during it.
    EXPECT_GE(rounds, 2);
}

TEST(TaskWindow, OwnMessagesGoToTheOwnerAndANudgeIsOneRound) {
    TaskWindow window;
    std::vector<UINT> seen;
    int rounds = 0;
    // A returned value answers the message and becomes the send's result; nullopt leaves the
    // message unanswered by the owner.
    window.OnMessage = [&](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == TaskWindow::kFirstOwnMessage) {
            seen.push_back(message);
            return 7;
        }
        return std::nullopt;
    };
    window.AfterMessage = [&] { ++rounds; };
    ASSERT_TRUE(window.Create(GetModuleHandleA(nullptr)));
    EXPECT_EQ(SendMessageA(window.Handle(), TaskWindow::kFirstOwnMessage, 0, 0), 7);
    EXPECT_EQ(seen.size(), 1U);
    // A sent message of the window's own counts as one round.
    EXPECT_EQ(rounds, 1);
    for (int i = 0; i < 5; ++i) {
        // Five nudges made before any pumping fold into a single round.
        window.Nudge();
    }
    ASSERT_TRUE(PumpUntil([&] { return rounds == 2; }));
    PumpUntil([] { return false; }, 200); // a pause meant as one: no second nudge round comes
    EXPECT_EQ(rounds, 2);
}

} // namespace
} // namespace didud
