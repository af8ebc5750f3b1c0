#pragma once
// A log file in memory with a fixed clock, and switches to make opening or writing fail.

#include "app/debug_log.h"

#include <string>
#include <vector>

namespace didud::test {

class MemoryLogFile : public LogFile {
public:
    std::string contents;
    std::vector<std::size_t> writeSizes;
    std::string openedPath;
    bool openFails = false;
    bool writeFails = false;
    bool closed = false;

    bool OpenAppendOrCreate(const std::string& path) override {
        openedPath = path;
        return !openFails;
    }
    bool Write(std::string_view bytes) override {
        writeSizes.push_back(bytes.size());
        if (writeFails) {
            return false;
        }
        contents.append(bytes);
        return true;
    }
    void Close() override { closed = true; }
};

class FixedClock : public LocalClock {
public:
    LocalTime now{2026, 12, 3, 9, 5, 7};
    LocalTime Now() override { return now; }
};

} // namespace didud::test
