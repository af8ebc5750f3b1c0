#pragma once
// Runs a helper program of the tests with its standard output on a pipe.

#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <string>

namespace didud::test {

class ChildProcess {
public:
    explicit ChildProcess(const std::string& commandLine) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            return;
        }
        output_.reset(readEnd);
        UniqueKernelHandle childEnd(writeEnd);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::string line = commandLine;
        PROCESS_INFORMATION info{};
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &info)) {
            process_.reset(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    bool Started() const { return static_cast<bool>(process_); }

    // The next line the child printed, without its line end; empty at the end of its output.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(output_.get(), &c, 1, &got, nullptr) && got == 1) {
            if (c == '\n') {
                break;
            }
            if (c != '\r') {
                line.push_back(c);
            }
        }
        return line;
    }

    // Waits for the child to end; true when it did within `milliseconds`.
    bool WaitExit(DWORD milliseconds) {
        return process_ && WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
    }

    void Kill() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 9);
            WaitForSingleObject(process_.get(), 10000);
        }
    }

private:
    UniqueKernelHandle process_;
    UniqueKernelHandle output_;
};

// The full path of a program beside the running test.
inline std::string BesideThisProgram(const std::string& fileName) {
    char path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, length);
    dir.erase(dir.find_last_of("\\/") + 1);
    return dir + fileName;
}

} // namespace didud::test
