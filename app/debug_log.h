#pragma once
// The optional debug log: "log.txt" beside the executable, one line per event,
// written through a small buffer so that logging costs next to nothing.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace didud {

// The file under the log; the Windows build writes a real file, tests use a fake.
class LogFile {
public:
    virtual ~LogFile() = default;
    // Opens `path` for appending when it exists, else creates it empty.
    virtual bool OpenAppendOrCreate(const std::string& path) = 0;
    // Writes the bytes; false on an input/output error.
    virtual bool Write(std::string_view bytes) = 0;
    virtual void Close() = 0;
};

struct LocalTime {
    int year = 2000; // four digits
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class LocalClock {
public:
    virtual ~LocalClock() = default;
    virtual LocalTime Now() = 0;
};

// "ddmmyy-hhnnss > message" followed by CR LF.
std::string FormatLogLine(const LocalTime& time, std::string_view message);

class DebugLog {
public:
    static constexpr std::size_t BufferSize = 128;
    static constexpr const char* FileName = "log.txt";

    DebugLog(LogFile& file, LocalClock& clock) : file_(file), clock_(clock) {}
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Writers test this before composing a message, so nothing is formatted while it is off.
    bool LogActive = false;

    // Opens "log.txt" in `directory` (which ends with a path separator). A file that cannot
    // be opened switches logging off for the rest of the run, silently.
    void OpenLog(const std::string& directory);
    // Callers call it only while LogActive is true. A line reaches the disk when the buffer
    // fills or at close. An error left by an earlier write-out is cleared and drops this line.
    void WriteLog(std::string_view message);
    // Writes the message `compose()` returns; `compose` runs only while the log is active, so a
    // message built from parts costs nothing while logging is off.
    template <typename Compose> void WriteComposed(Compose&& compose) {
        if (LogActive) {
            WriteLog(compose());
        }
    }
    // Writes out what the buffer holds and closes the file; errors are ignored.
    void CloseLog();

private:
    void Append(std::string_view bytes);
    bool Flush();

    LogFile& file_;
    LocalClock& clock_;
    std::array<char, BufferSize> buffer_{};
    std::size_t used_ = 0;
    bool open_ = false;
    bool errorPending_ = false;
};

} // namespace didud
