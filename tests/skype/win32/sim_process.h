#pragma once
// Runs the Skype client simulator beside a Windows test: its stdin takes commands, its stdout
// (one time-stamped line per event) is collected by a reader thread for the test to wait on.

#include "desktop/win32/win32_handles.h"
#include "tests/skype/win32/message_pump.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace didud::testing {

class SimProcess {
public:
    // Starts skype-sim.exe from the test's own directory with `arguments`.
    explicit SimProcess(const std::string& arguments) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr;
        HANDLE toChild = nullptr;
        HANDLE fromChild = nullptr;
        HANDLE childOut = nullptr;
        if (!CreatePipe(&childIn, &toChild, &inherit, 0) ||
            !CreatePipe(&fromChild, &childOut, &inherit, 0)) {
            return;
        }
        UniqueKernelHandle childInOwner(childIn);
        UniqueKernelHandle childOutOwner(childOut);
        toChild_.reset(toChild);
        fromChild_.reset(fromChild);
        SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        startup.hStdError = childOut;
        PROCESS_INFORMATION info{};
        std::string commandLine = "\"";
        commandLine.append(SimPath()).append("\" ").append(arguments);
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &info)) {
            return;
        }
        process_.reset(info.hProcess);
        CloseHandle(info.hThread);
        reader_ = std::thread([this] { ReadLines(); });
    }

    ~SimProcess() {
        if (process_) {
            Command("quit");
            toChild_.reset();
            // Keep taking messages meanwhile: replies still queued in the simulator are sent
            // to this thread's windows before it gets to the quit.
            const HANDLE process = process_.get();
            if (!PumpUntil([process] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; },
                           10000)) {
                TerminateProcess(process_.get(), 1);
                WaitForSingleObject(process_.get(), 5000);
            }
        }
        if (reader_.joinable()) {
            reader_.join();
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return static_cast<bool>(process_); }

    void Command(const std::string& line) {
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(toChild_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

    // The lines printed so far, without their time stamps.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

    // Index of the first line from `from` on that starts with `prefix`, or -1.
    int Find(const std::string& prefix, int from = 0) {
        const std::vector<std::string> lines = Lines();
        for (int i = from; i < static_cast<int>(lines.size()); ++i) {
            if (lines[static_cast<std::size_t>(i)].rfind(prefix, 0) == 0) {
                return i;
            }
        }
        return -1;
    }

    // Pumps the test's messages until a line starting with `prefix` was printed.
    bool WaitForLine(const std::string& prefix, int from = 0, DWORD timeoutMs = 10000) {
        return PumpUntil([&] { return Find(prefix, from) >= 0; }, timeoutMs);
    }

    std::string Transcript() {
        std::string all;
        for (const std::string& line : Lines()) {
            all += "  " + line + "\n";
        }
        return all;
    }

private:
    static std::string SimPath() {
        char path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string dir(path, length);
        dir.erase(dir.find_last_of("\\/") + 1);
        return dir + "skype-sim.exe";
    }

    void ReadLines() {
        std::string pending;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(fromChild_.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                // "hh:mm:ss.mmm " in front of every line.
                if (line.size() > 13 && line[2] == ':' && line[8] == '.') {
                    line.erase(0, 13);
                }
                std::lock_guard<std::mutex> guard(lock_);
                lines_.push_back(std::move(line));
            }
        }
    }

    UniqueKernelHandle process_;
    UniqueKernelHandle toChild_;
    UniqueKernelHandle fromChild_;
    std::thread reader_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace didud::testing
