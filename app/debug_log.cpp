/*
 * Buffers debug log lines in 128 bytes: FormatLogLine stamps each message, Append copies it in,
 * and Flush writes the buffer out when it fills and at CloseLog. Nothing is written before OpenLog
 * succeeds, and a failed write-out makes the next WriteLog drop its line.
 */
#include "app/debug_log.h"

#include <cstdio>

namespace didud {

std::string FormatLogLine(const LocalTime& t, std::string_view message) {
    char stamp[32];
    // Each field is taken modulo 100 so it prints as two digits; the default LocalTime gives
    // "010100-000000 > ".
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d-%02d%02d%02d > ", t.day % 100, t.month % 100,
                  t.year % 100, t.hour % 100, t.minute % 100, t.second % 100);
    std::string line(stamp);
    line.append(message);
    line.append("\r\n");
    return line;
}

void DebugLog::OpenLog(const std::string& directory) {
    open_ = file_.OpenAppendOrCreate(directory + FileName);
    used_ = 0;
    errorPending_ = false;
    if (!open_) {
        LogActive = false;
    }
}

void DebugLog::WriteLog(std::string_view message) {
    if (!open_) {
        return;
    }
    if (errorPending_) {
        errorPending_ = false;
        return;
    }
    Append(FormatLogLine(clock_.Now(), message));
}

// A line larger than the free room is split: with 100 bytes used, a 40-byte line puts 28 in,
// flushes, and starts the buffer with the other 12.
void DebugLog::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t room = BufferSize - used_;
        const std::size_t n = bytes.size() < room ? bytes.size() : room;
        bytes.copy(buffer_.data() + used_, n);
        used_ += n;
        bytes.remove_prefix(n);
        if (used_ == BufferSize && !Flush()) {
            // The buffer is lost; so is the rest of this line.
            return;
        }
    }
}

bool DebugLog::Flush() {
    const bool ok = file_.Write(std::string_view(buffer_.data(), used_));
    // The buffer is emptied even when the write fails, so those bytes are dropped.
    used_ = 0;
    if (!ok) {
        errorPending_ = true;
    }
    return ok;
}

void DebugLog::CloseLog() {
    if (!open_) {
        return;
    }
    if (used_ > 0) {
        Flush();
    }
    file_.Close();
    open_ = false;
    errorPending_ = false;
}

} // namespace didud
