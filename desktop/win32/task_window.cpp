/*
 * Queues tasks in a deque and wakes the message-only window with kRunTasks so they run from the
 * message loop; kNudge only wakes it so AfterMessage runs. Other messages go to OnMessage, with
 * DefWindowProcA answering what it leaves unhandled. The window gets this object as its creation
 * parameter.
 */
#include "desktop/win32/task_window.h"

#include "desktop/win32/win32_window.h"

#include <utility>

namespace didud {

namespace {

constexpr const char* kClassName = "DidudTaskWindow";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kNudge = WM_APP + 2;

} // namespace

TaskWindow::~TaskWindow() {
    // The window leads nowhere once it is going: nothing reaches a half-destroyed owner.
    if (window_) {
        SetWindowLongPtrA(window_.get(), GWLP_USERDATA, 0);
    }
}

bool TaskWindow::Create(HINSTANCE instance) {
    if (!RegisterWindowClass(instance, kClassName, &MemberWindowProc<TaskWindow>)) {
        return false;
    }
    window_.reset(
        CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this));
    // Tasks posted before the window existed sent no message, so one post here starts their round.
    if (window_ && !tasks_.empty()) {
        PostMessageA(window_.get(), kRunTasks, 0, 0);
    }
    return static_cast<bool>(window_);
}

void TaskWindow::Post(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    if (window_) {
        PostMessageA(window_.get(), kRunTasks, 0, 0);
    }
}

void TaskWindow::Nudge() {
    if (!nudgePosted_ && window_) {
        nudgePosted_ = PostMessageA(window_.get(), kNudge, 0, 0) != 0;
    }
}

void TaskWindow::RunRound() {
    // n caps the round at the tasks queued when it began: with 3 queued and one posting a fourth,
    // the round stops after three and the fourth waits for its own message.
    for (std::size_t n = tasks_.size(); n > 0 && !tasks_.empty(); --n) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
    }
}

LRESULT TaskWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == kRunTasks) {
        RunRound();
    } else if (message == kNudge) {
        nudgePosted_ = false;
    } else {
        std::optional<LRESULT> handled;
        if (OnMessage) {
            handled = OnMessage(message, wParam, lParam);
        }
        if (!handled) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        result = *handled;
    }
    if (AfterMessage) {
        AfterMessage();
    }
    return result;
}

} // namespace didud
