#pragma once
// GDI+ kept started for as long as an owner lives: its startup token, shut down at the end.

#include <windows.h>

namespace didud {

// GDI+ counts its starts, so sessions may nest.
class GdiplusSession {
public:
    GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    ~GdiplusSession();
    bool Started() const { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

} // namespace didud
