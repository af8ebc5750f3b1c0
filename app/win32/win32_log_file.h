#pragma once
// The debug log's file and clock on Windows.

#include "app/debug_log.h"
#include "desktop/win32/win32_handles.h"

namespace didud {

class Win32LogFile : public LogFile {
public:
    bool OpenAppendOrCreate(const std::string& path) override;
    bool Write(std::string_view bytes) override;
    void Close() override { file_.reset(); }

private:
    UniqueKernelHandle file_;
};

class Win32LocalClock : public LocalClock {
public:
    LocalTime Now() override;
};

} // namespace didud
