#include "tools/demo/process_meter.h"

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

// The /proc folder of the Linux process whose first argument is `exePath`; empty when none.
std::string FindLinuxProcess(const std::string& exePath) {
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
        if (SamePath(commandLine.substr(0, commandLine.find('\0')), exePath)) {
            match = dir;
            break;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return match;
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

std::optional<PROCESS_MEMORY_COUNTERS_EX> ProcessMeter::Memory() const {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(process_, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                              sizeof memory)) {
        return std::nullopt;
    }
    return memory;
}

} // namespace didud::demo
