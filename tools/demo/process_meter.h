#pragma once
// The CPU time and memory of another running program, read from outside. Under Wine,
// GetProcessTimes on another process answers with the caller's own times, so the times of the
// Linux process that runs the program are read from /proc (through the Z: drive) when that
// process can be found; elsewhere GetProcessTimes is used.

#include <windows.h>

#include <psapi.h>

#include <optional>
#include <string>

namespace didud::demo {

struct CpuTimes {
    double kernelMs = 0;
    double userMs = 0;
};

class ProcessMeter {
public:
    // `exePath` is the path the program was started from, as given to CreateProcess.
    ProcessMeter(HANDLE process, const std::string& exePath);

    CpuTimes Cpu() const;
    std::optional<PROCESS_MEMORY_COUNTERS_EX> Memory() const;
    // True when the times come from /proc.
    bool FromLinux() const { return !procDir_.empty(); }

private:
    HANDLE process_;
    std::string procDir_; // Z:\proc\<Linux pid> of the program, when found
};

} // namespace didud::demo
