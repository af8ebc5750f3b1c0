/*
 * Runs queued command lines in order, skipping blanks and # comments, and handles "wait <ms>"
 * itself by arming a window timer and pausing until OnTimer resumes the run. Other lines go to the
 * executor; one that returns false stops the queue for good, leaving the remaining lines queued.
 */
#include "tools/simkit/command_queue.h"

#include "tools/simkit/event_log.h"
#include "tools/simkit/words.h"

namespace simkit {

CommandQueue::CommandQueue(HWND timerWindow, UINT_PTR timerId)
    : timerWindow_(timerWindow), timerId_(timerId) {}

void CommandQueue::Push(std::string line) {
    lines_.push_back(std::move(line));
}

void CommandQueue::Run(const Executor& execute) {
    // A command may pump sent messages (a synchronous send); the outer loop keeps the order.
    if (running_) {
        return;
    }
    running_ = true;
    while (!waiting_ && !stopped_ && !lines_.empty()) {
        const std::string line = std::move(lines_.front());
        lines_.pop_front();
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const Split split = SplitWord(text);
        if (split.head == "wait") {
            const auto ms = ParseNumber(split.tail);
            // Accepts 0 to 24 hours in milliseconds, which fits a UINT; a bad wait is reported and
            // skipped without stopping the queue.
            if (!ms || *ms < 0 || *ms > 24LL * 3600 * 1000) {
                PrintEvent("error: wait needs a number of milliseconds");
                continue;
            }
            waiting_ = true;
            SetTimer(timerWindow_, timerId_, static_cast<UINT>(*ms), nullptr);
            // The rest stays queued until the timer fires.
            break;
        }
        if (!execute(text)) {
            stopped_ = true;
        }
    }
    running_ = false;
}

bool CommandQueue::OnTimer(UINT_PTR timerId, const Executor& execute) {
    // Timers with other ids are left to the caller, which learns of it from false.
    if (timerId != timerId_) {
        return false;
    }
    // A window timer repeats, so it is killed before resuming to keep one wait from firing twice.
    KillTimer(timerWindow_, timerId_);
    waiting_ = false;
    Run(execute);
    return true;
}

} // namespace simkit
