#include "tools/demo/process_meter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace didud::demo {

namespace {

// The Linux clock ticks /proc counts in (USER_HZ, 100 on every common Linux).
constexpr double kMsPerTick = 10.0;

double Milliseconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 10000.0; // 100 ns units
}

// A small file read whole (the /proc files give no size).
std::string ReadWhole(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (text.size() < 65536 && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(file);
    return text;
}

bool SamePath(std::string a, std::string b) {
    for (std::string* s : {&a, &b}) {
        std::erase(*s, '"');
        for (char& c : *s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return a == b;
}

// The value of `name` in a /proc environ file (NUL-separated "name=value" entries).
std::string EnvironmentValue(const std::string& environment, const std::string& name) {
    const std::string key = name + "=";
    std::size_t at = 0;
    while (at < environment.size()) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        if (environment.compare(at, key.size(), key) == 0) {
            return environment.substr(at + key.size(), end - at - key.size());
        }
        at = end + 1;
    }
    return {};
}

// The /proc folder of the Linux process whose first argument is `exePath` and which runs in
// this program's Wine prefix (other prefixes may run a program from the same path); empty when
// none.
std::string FindLinuxProcess(const std::string& exePath) {
    const std::string prefix = EnvironmentValue(ReadWhole("Z:\\proc\\self\\environ"), "WINEPREFIX");
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string match;
    do {
        const std::string name = found.cFileName;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string dir = "Z:\\proc\\" + name;
        const std::string commandLine = ReadWhole(dir + "\\cmdline");
        if (SamePath(commandLine.substr(0, commandLine.find('\0')), exePath) &&
            EnvironmentValue(ReadWhole(dir + "\\environ"), "WINEPREFIX") == prefix) {
            match = dir;
            break;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return match;
}

// The value of a "Name:   1234 kB" line of a /proc status or smaps_rollup file (never the first
// line of either), in MB.
std::optional<double> KilobyteField(const std::string& text, const std::string& name) {
    const std::string key = "\n" + name + ":";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtod(text.c_str() + at + key.size(), nullptr) / 1024.0;
}

} // namespace

ProcessMeter::ProcessMeter(HANDLE process, const std::string& exePath)
    : process_(process), procDir_(FindLinuxProcess(exePath)) {}

CpuTimes ProcessMeter::Cpu() const {
    CpuTimes times;
    if (FromLinux()) {
        // Fields 14 and 15 of stat, counted after the name in parentheses: utime and stime.
        const std::string stat = ReadWhole(procDir_ + "\\stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            return times;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        std::vector<std::string> words;
        while (fields >> field) {
            words.push_back(field);
        }
        // words[0] is field 3 (the state).
        if (words.size() > 12) {
            times.userMs = std::strtod(words[11].c_str(), nullptr) * kMsPerTick;
            times.kernelMs = std::strtod(words[12].c_str(), nullptr) * kMsPerTick;
        }
        return times;
    }
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process_, &created, &exited, &kernel, &user)) {
        times.kernelMs = Milliseconds(kernel);
        times.userMs = Milliseconds(user);
    }
    return times;
}

std::optional<MemoryFigures> ProcessMeter::LinuxMemory() const {
    const std::string rollup = ReadWhole(procDir_ + "\\smaps_rollup");
    const auto resident = KilobyteField(rollup, "Rss");
    const auto clean = KilobyteField(rollup, "Private_Clean");
    const auto dirty = KilobyteField(rollup, "Private_Dirty");
    if (!resident || !clean || !dirty) {
        return std::nullopt;
    }
    MemoryFigures figures;
    figures.residentMb = *resident;
    figures.privateMb = *clean + *dirty;
    figures.peakResidentMb = KilobyteField(ReadWhole(procDir_ + "\\status"), "VmHWM").value_or(0);
    return figures;
}

std::optional<MemoryFigures> ProcessMeter::Memory() const {
    if (FromLinux()) {
        return LinuxMemory();
    }
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(process_, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                              sizeof memory)) {
        return std::nullopt;
    }
    constexpr double kMb = 1048576.0;
    return MemoryFigures{memory.WorkingSetSize / kMb, memory.PrivateUsage / kMb,
                         memory.PeakWorkingSetSize / kMb};
}

} // namespace didud::demo
