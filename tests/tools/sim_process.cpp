/*
 * Starts a program that lies beside the test executable, with its stdin, stdout and stderr on
 * anonymous pipes, and keeps a background thread copying all it prints into a string that callers
 * read under a mutex. If a pipe or CreateProcessA fails, the constructor returns with no process
 * handle, and Started reports false. Waits run this thread's message loop through PumpUntil, so
 * windows on the test thread keep answering. The destructor sends "quit", kills the child after
 * ten seconds, and then stops and joins the reader.
 */
#include "tests/tools/sim_process.h"

#include <array>

namespace simtest {
namespace {

// Takes the running program's path, cuts it after the last backslash or slash, and appends name:
// "C:\t\tests.exe" with "skype-sim.exe" gives "C:\t\skype-sim.exe"; with no separator the name is
// returned alone.
std::string BesideThisProgram(const std::string& name) {
    std::array<char, MAX_PATH> path{};
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::string dir(path.data(), n);
    const auto slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    return dir + name;
}

} // namespace

SimProcess::SimProcess(const std::string& exeName, const std::string& arguments) {
    // Inheritable, so the child's ends can be handed over as its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE parentIn = nullptr;
    HANDLE parentOut = nullptr;
    HANDLE childOut = nullptr;
    if (!CreatePipe(&childIn, &parentIn, &inherit, 0)) {
        return;
    }
    // The child's ends are owned locally and closed when the constructor leaves, on every return
    // path.
    simkit::UniqueKernelHandle childStdin(childIn);
    stdinWrite_.reset(parentIn);
    if (!CreatePipe(&parentOut, &childOut, &inherit, 0)) {
        return;
    }
    simkit::UniqueKernelHandle childStdout(childOut);
    stdoutRead_.reset(parentOut);
    // The parent's ends are made non-inheritable; otherwise the child would inherit the write end
    // of its own stdin and never see its input end.
    SetHandleInformation(stdinWrite_.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(stdoutRead_.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childStdin.get();
    startup.hStdOutput = childStdout.get();
    // stderr shares the stdout pipe, so both streams interleave in output_.
    startup.hStdError = childStdout.get();
    const std::string exe = BesideThisProgram(exeName);
    // The path is quoted in case it holds spaces; CreateProcessA needs a writable command line,
    // hence data() of a non-const string.
    std::string commandLine = "\"" + exe + "\" " + arguments;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
        return;
    }
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    // Our copies of the child's ends go now, so the reader sees the end when the child ends.
    childStdin.reset();
    childStdout.reset();

    // Polls the pipe rather than blocking in ReadFile: under Wine a helper process started by the
    // child (the desktop process) can keep the pipe's write end open after the child has ended.
    reader_ = std::thread([this] {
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
            DWORD got = 0;
            // Reads at most what PeekNamedPipe reported, so ReadFile returns at once instead of
            // blocking.
            const DWORD want =
                available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
            if (!ReadFile(stdoutRead_.get(), buffer.data(), want, &got, nullptr) || got == 0) {
                return;
            }
            // The lock is held only for the append, so readers wait at most one chunk.
            const std::lock_guard lock(mutex_);
            output_.append(buffer.data(), got);
        }
    });
}

SimProcess::~SimProcess() {
    if (process_) {
        Send("quit");
        // WaitForExit pumps this thread's messages while it waits.
        if (!WaitForExit(std::chrono::seconds(10))) {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    if (reader_.joinable()) {
        Sleep(50); // the last lines the child printed
        stopReading_ = true;
        reader_.join();
    }
}

void SimProcess::Send(const std::string& line) {
    if (!stdinWrite_) {
        return;
    }
    // The newline ends the line the child reads.
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(stdinWrite_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool SimProcess::HasLine(const std::string& needle) const {
    const std::lock_guard lock(mutex_);
    // Matches a substring anywhere in all output so far, so text printed before the call also
    // counts.
    return output_.find(needle) != std::string::npos;
}

bool SimProcess::WaitForLine(const std::string& needle, std::chrono::milliseconds timeout) {
    return PumpUntil([&] { return HasLine(needle); }, timeout);
}

std::string SimProcess::Output() const {
    const std::lock_guard lock(mutex_);
    return output_;
}

bool SimProcess::WaitForExit(std::chrono::milliseconds timeout) {
    return PumpUntil([&] { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; },
                     timeout);
}

} // namespace simtest
