#pragma once
// A program started with its stdin, stdout and stderr on pipes: lines are sent to it and its
// printed lines are collected with their arrival times. The child is killed when its owner goes.

#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace didud::drive {

struct TimedLine {
    double seconds; // since this process started (SecondsSinceStart)
    std::string text;
};

class ChildProcess {
public:
    // Starts `exePath` (a full path) with `args`, in `workDir` when given. Null when it failed.
    static std::unique_ptr<ChildProcess> Start(const std::string& exePath,
                                               const std::string& args = {},
                                               const std::string& workDir = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Made only through Start(): the key is private.
    class Key {
        friend class ChildProcess;
        Key() = default;
    };
    explicit ChildProcess(Key) {}
    ~ChildProcess();

    // Writes `line` and a line end to the child's stdin.
    void SendLine(const std::string& line);

    // Waits (pumping this thread's messages) for a line containing `text` that arrived after the
    // last line a previous Wait consumed; returns it and consumes it with the lines before it.
    std::optional<std::string> WaitForLine(const std::string& text, DWORD timeoutMs);
    // The same, with the line's arrival time.
    std::optional<TimedLine> WaitForTimedLine(const std::string& text, DWORD timeoutMs);

    // Every complete line so far (a last unfinished line is added once the reader stops).
    std::vector<TimedLine> Lines() const;
    // How many lines so far contain `text`, from the start or from the line numbered `from`.
    std::size_t CountLines(const std::string& text, std::size_t from = 0) const;
    // Marks every line so far as consumed: the next Wait looks only at lines still to come.
    void SkipToEnd();
    // Index of the next line a Wait will look at; CountLines(text, Cursor()) counts unread ones.
    std::size_t Cursor() const { return cursor_; }
    // All lines joined with '\n', for failure messages.
    std::string Output() const;

    bool Exited() const;
    // True when the child has ended within the timeout; its exit code goes to `code`.
    bool WaitForExit(DWORD timeoutMs, DWORD* code = nullptr);
    // Ends the child at once (TerminateProcess) and waits for it.
    void Kill();
    // Sends `quitLine` (the child's own quit command) and waits for the child to end, pumping
    // messages meanwhile: its last sends to this thread's windows still get answered. Kills it
    // when the timeout passes first. True when it ended by itself.
    bool QuitOrKill(const std::string& quitLine, DWORD timeoutMs);
    DWORD ProcessId() const { return processId_; }
    HANDLE ProcessHandle() const { return process_.get(); }

private:
    void ReadLoop();
    void AddText(const char* data, std::size_t size);
    void StopReader();

    UniqueKernelHandle process_;
    DWORD processId_ = 0;
    UniqueKernelHandle stdinWrite_;
    UniqueKernelHandle stdoutRead_;
    mutable std::mutex mutex_;
    std::vector<TimedLine> lines_;
    std::string partial_;
    std::size_t cursor_ = 0;
    std::atomic<bool> stopReading_{false};
    std::thread reader_;
};

} // namespace didud::drive
