#pragma once
// The CPU time and memory of another running program, read from outside. Under Wine,
// GetProcessTimes on another process answers with the caller's own times and no private bytes
// are reported, so the times and the memory of the Linux process that runs the program are read
// from /proc (through the Z: drive) when that process can be found; elsewhere GetProcessTimes
// and GetProcessMemoryInfo are used.

#include <windows.h>

#include <psapi.h>

#include <optional>
#include <string>

namespace didud::demo {

struct CpuTimes {
    double kernelMs = 0;
    double userMs = 0;
};

struct MemoryFigures {
    double residentMb = 0;
    // The memory only this process holds: pages no other process maps (under Linux, Private_Clean
    // + Private_Dirty of smaps_rollup, so pages of libraries other programs map too are left
    // out); elsewhere the private bytes Windows reports.
    double privateMb = 0;
    double peakResidentMb = 0; // 0 when not known
};

class ProcessMeter {
public:
    // `exePath` is the path the program was started from, as given to CreateProcess.
    ProcessMeter(HANDLE process, const std::string& exePath);

    CpuTimes Cpu() const;
    std::optional<MemoryFigures> Memory() const;
    // True when the times and the memory come from /proc.
    bool FromLinux() const { return !procDir_.empty(); }

private:
    HANDLE process_;
    std::string procDir_; // Z:\proc\<Linux pid> of the program, when found
    std::optional<MemoryFigures> LinuxMemory() const;
};

} // namespace didud::demo
