#pragma once
// TaskWindow: a hidden message-only window that runs posted tasks later, in the order they were
// posted, from the thread's message loop, and hands every other message (socket events, timers,
// messages of the owner's own) to the owner's handler. For parts that need to be woken on the
// UI thread without a window of the desktop.

#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>

namespace didud {

class TaskWindow {
public:
    // A message for the owner; nothing: not handled, DefWindowProc answers it.
    using Handler =
        std::function<std::optional<LRESULT>(UINT message, WPARAM wParam, LPARAM lParam)>;
    // The first message number free for the owner's own messages.
    static constexpr UINT kFirstOwnMessage = WM_APP + 0x10;

    TaskWindow() = default;
    TaskWindow(const TaskWindow&) = delete;
    TaskWindow& operator=(const TaskWindow&) = delete;
    ~TaskWindow();

    // Makes the window; false when it could not be made (GetLastError tells why). Tasks posted
    // while there is no window wait in the queue and go with it.
    bool Create(HINSTANCE instance);
    HWND Handle() const { return window_.get(); }
    explicit operator bool() const { return static_cast<bool>(window_); }

    // Every message but the task rounds; set before Create.
    Handler OnMessage;
    // Runs after each message the window handled (a round of tasks included): for work that
    // must follow whatever the message set in motion, such as re-arming a timer.
    std::function<void()> AfterMessage;

    // Runs `task` later on this thread. Tasks posted while a round runs wait for the next one.
    void Post(std::function<void()> task);
    // An empty round: AfterMessage runs soon, once, however often this is asked before then.
    void Nudge();
    std::size_t Pending() const { return tasks_.size(); }

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void RunRound();

    UniqueWindow window_;
    std::deque<std::function<void()>> tasks_;
    bool nudgePosted_ = false;
};

} // namespace didud
