/*
 * Gives the debug log a file that it can only append to, and the local wall-clock time to the
 * second. Milliseconds and the weekday are dropped.
 */
#include "app/win32/win32_log_file.h"

#include <windows.h>

namespace didud {

bool Win32LogFile::OpenAppendOrCreate(const std::string& path) {
    // Appending only: an existing log is never truncated.
    file_.reset(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file_);
}

bool Win32LogFile::Write(std::string_view bytes) {
    if (!file_) {
        return false;
    }
    DWORD written = 0;
    // A partial write counts as a failure, as does writing before the file is open.
    return WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

LocalTime Win32LocalClock::Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

} // namespace didud
