#pragma once
// A queue of command lines run one after the other on the UI thread. "wait <ms>" pauses the queue
// with a window timer; blank lines and lines starting with '#' are skipped. The script file and
// stdin each have their own queue, so a long wait in one does not hold the other.

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace simkit {

class CommandQueue {
public:
    // Returns false to stop every queue (the program is quitting).
    using Executor = std::function<bool(std::string_view line)>;

    CommandQueue(HWND timerWindow, UINT_PTR timerId);
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    void Push(std::string line);
    // Runs lines until the queue is empty, waiting, or stopped.
    void Run(const Executor& execute);
    // WM_TIMER: true when the timer was this queue's (the queue then runs on).
    bool OnTimer(UINT_PTR timerId, const Executor& execute);
    bool Empty() const { return lines_.empty() && !waiting_; }

private:
    HWND timerWindow_;
    UINT_PTR timerId_;
    std::deque<std::string> lines_;
    bool waiting_ = false;
    bool running_ = false;
    bool stopped_ = false;
};

} // namespace simkit
