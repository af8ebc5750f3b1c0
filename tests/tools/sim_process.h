#pragma once
// Runs one simulator as a child process with its stdin and stdout on pipes, the way the demo and
// the end-to-end tests drive it, and waits for its printed lines with a deadline.

#include "tools/simkit/handles.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

class SimProcess {
public:
    // exeName is looked for beside the running test program.
    SimProcess(const std::string& exeName, const std::string& arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    void Send(const std::string& line);
    // Pumps this thread's messages while waiting (a test's client window must keep answering).
    bool WaitForLine(const std::string& needle, std::chrono::milliseconds timeout);
    bool HasLine(const std::string& needle) const;
    std::string Output() const;
    // True when the process has ended within the timeout.
    bool WaitForExit(std::chrono::milliseconds timeout);

private:
    simkit::UniqueKernelHandle process_;
    simkit::UniqueKernelHandle stdinWrite_;
    simkit::UniqueKernelHandle stdoutRead_;
    mutable std::mutex mutex_;
    std::string output_;
    std::atomic<bool> stopReading_{false};
    std::thread reader_;
};

// Runs the message loop of this thread until pred() holds or the timeout passes.
template <typename Pred> bool PumpUntil(Pred pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

} // namespace simtest
