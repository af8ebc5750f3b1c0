/*
 * Runs a program on anonymous pipes and collects what it prints, line by line. Start makes the two
 * pipes, keeps our ends non-inheritable, launches the child and starts a reader thread. That
 * thread polls the stdout pipe and hands chunks to AddText, which splits them into timed lines
 * under `mutex_`. The Wait calls scan those lines from `cursor_` and move it past each match. The
 * destructor kills the child, then stops and joins the reader, flushing any unfinished last line.
 */
#include "tools/drive/child_process.h"

#include "tools/drive/wait.h"

#include <array>

namespace didud::drive {

namespace {

// A pipe with inheritable ends: `read` and `write` own them.
bool MakePipe(UniqueKernelHandle& read, UniqueKernelHandle& write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return false;
    }
    read.reset(readEnd);
    write.reset(writeEnd);
    return true;
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& exePath,
                                                  const std::string& args,
                                                  const std::string& workDir) {
    // The constructor is public but needs a Key, which only ChildProcess can make, so callers must
    // go through Start.
    auto child = std::make_unique<ChildProcess>(Key{});
    UniqueKernelHandle childStdin;
    UniqueKernelHandle childStdout;
    // The first pipe gives the child its stdin (we keep the write end), the second its stdout (we
    // keep the read end). On failure the half-built object is destroyed with no process and no
    // reader to stop.
    if (!MakePipe(childStdin, child->stdinWrite_) || !MakePipe(child->stdoutRead_, childStdout)) {
        return nullptr;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(child->stdinWrite_.get(), HANDLE_FLAG_INHERIT, 0);
    // Without this the child would also hold our ends, and its stdin would never see the writer
    // close.
    SetHandleInformation(child->stdoutRead_.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childStdin.get();
    startup.hStdOutput = childStdout.get();
    // stderr shares the stdout pipe, so both streams arrive interleaved in one line list.
    startup.hStdError = childStdout.get();
    // The path is quoted so that one with spaces stays one argument; `args` is appended as given.
    std::string commandLine = "\"" + exePath + "\"";
    if (!args.empty()) {
        commandLine += " " + args;
    }
    PROCESS_INFORMATION info{};
    // CreateProcessA may write into the command-line buffer, hence the non-const string's data().
    // TRUE lets the child inherit its pipe ends.
    if (!CreateProcessA(exePath.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                        workDir.empty() ? nullptr : workDir.c_str(), &startup, &info)) {
        return nullptr;
    }
    // The thread handle is not needed; only the process handle is kept.
    CloseHandle(info.hThread);
    child->process_.reset(info.hProcess);
    child->processId_ = info.dwProcessId;
    // Our copies of the child's ends go, so only the child (and what it starts) writes.
    childStdin.reset();
    childStdout.reset();
    ChildProcess* self = child.get();
    // The raw pointer stays valid because the destructor joins this thread before any member is
    // destroyed.
    child->reader_ = std::thread([self] { self->ReadLoop(); });
    return child;
}

ChildProcess::~ChildProcess() {
    Kill();
    StopReader();
}

void ChildProcess::ReadLoop() {
    // Polls instead of blocking in ReadFile: under Wine a background process started by the
    // child can inherit the pipe and keep it open long after the child has ended.
    std::array<char, 4096> buffer{};
    while (!stopReading_) {
        DWORD available = 0;
        if (!PeekNamedPipe(stdoutRead_.get(), nullptr, 0, nullptr, &available, nullptr)) {
            return; // every writer has gone
        }
        if (available == 0) {
            Sleep(5);
            continue;
        }
        // Reads no more than is waiting, at most 4096 bytes, so ReadFile does not block and the
        // stop flag is checked again soon.
        const DWORD want =
            available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
        DWORD got = 0;
        if (!ReadFile(stdoutRead_.get(), buffer.data(), want, &got, nullptr) || got == 0) {
            return;
        }
        AddText(buffer.data(), got);
    }
}

void ChildProcess::AddText(const char* data, std::size_t size) {
    // One timestamp per chunk: every line completed by the same read gets the same arrival time.
    const double now = SecondsSinceStart();
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            // For example, the chunks "ab\r\nc" and "d\n" give the lines "ab" and "cd", with "c"
            // kept in `partial_` between them.
            lines_.push_back({now, std::move(partial_)});
            partial_.clear();
        } else if (c != '\r') {
            partial_.push_back(c);
        }
    }
}

void ChildProcess::StopReader() {
    if (reader_.joinable()) {
        // What the child printed last is still in the pipe: give the reader a moment.
        DWORD available = 1;
        // Waits at most about 100 ms (20 rounds of 5 ms) for the pipe to empty, or until peeking
        // fails.
        for (int i = 0; i < 20 && available != 0; ++i) {
            available = 0;
            if (!PeekNamedPipe(stdoutRead_.get(), nullptr, 0, nullptr, &available, nullptr)) {
                break;
            }
            Sleep(5);
        }
        stopReading_ = true;
        reader_.join();
    }
    const std::lock_guard lock(mutex_);
    if (!partial_.empty()) {
        // Text with no final line end still becomes a line once reading has stopped.
        lines_.push_back({SecondsSinceStart(), std::move(partial_)});
        partial_.clear();
    }
}

void ChildProcess::SendLine(const std::string& line) {
    if (!stdinWrite_) {
        return;
    }
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(stdinWrite_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::optional<TimedLine> ChildProcess::WaitForTimedLine(const std::string& text, DWORD timeoutMs) {
    std::optional<TimedLine> found;
    WaitUntil(
        [&] {
            const std::lock_guard lock(mutex_);
            // Only lines from `cursor_` on are searched. The first match moves the cursor past it,
            // so the lines skipped before it are consumed too.
            for (std::size_t i = cursor_; i < lines_.size(); ++i) {
                if (lines_[i].text.find(text) != std::string::npos) {
                    // Copied under the lock, since the reader may grow `lines_` meanwhile.
                    found = lines_[i];
                    cursor_ = i + 1;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    // Nothing when the timeout passed with no match; the cursor is then unchanged.
    return found;
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& text, DWORD timeoutMs) {
    if (auto line = WaitForTimedLine(text, timeoutMs)) {
        return std::move(line->text);
    }
    return std::nullopt;
}

void ChildProcess::SkipToEnd() {
    const std::lock_guard lock(mutex_);
    cursor_ = lines_.size();
}

std::vector<TimedLine> ChildProcess::Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t ChildProcess::CountLines(const std::string& text, std::size_t from) const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].text.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

std::string ChildProcess::Output() const {
    const std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) {
        all += line.text;
        all += '\n';
    }
    // The unfinished line is included so that a failure message shows text still without a line
    // end.
    return all + partial_;
}

bool ChildProcess::Exited() const {
    // A zero timeout only tests whether the process has ended; it never waits.
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
}

bool ChildProcess::WaitForExit(DWORD timeoutMs, DWORD* code) {
    if (!process_) {
        return false;
    }
    if (!WaitUntil([this] { return Exited(); }, timeoutMs)) {
        return false;
    }
    if (code != nullptr) {
        // The exit code is read only after the process has ended, so it is never STILL_ACTIVE
        // here.
        GetExitCodeProcess(process_.get(), code);
    }
    return true;
}

bool ChildProcess::QuitOrKill(const std::string& quitLine, DWORD timeoutMs) {
    if (!process_) {
        return false;
    }
    // A child that has already ended counts as having quit by itself.
    if (Exited()) {
        return true;
    }
    SendLine(quitLine);
    if (WaitForExit(timeoutMs)) {
        return true;
    }
    Kill();
    return false;
}

void ChildProcess::Kill() {
    if (process_ && !Exited()) {
        // Exit code 9 marks a killed child; the wait of up to 10 s lets the process end before its
        // handle is used again.
        TerminateProcess(process_.get(), 9);
        WaitForSingleObject(process_.get(), 10000);
    }
}

} // namespace didud::drive
