#pragma once
// GDI+ for as long as an owner lives: loaded by name and started, then shut down and unloaded
// again, with the image codecs it brought in. Nothing ties the program to GDI+ at start-up and
// nothing of it stays loaded once the last owner is gone. Its flat functions are reached through
// the session.

#include <windows.h>

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>
#include <gdiplus.h>

namespace didud {

// The flat functions a session offers, each named once.
#define DIDUD_GDIPLUS_FUNCTIONS(X)                                                                 \
    X(GdipLoadImageFromStream)                                                                     \
    X(GdipDisposeImage)                                                                            \
    X(GdipGetImageWidth)                                                                           \
    X(GdipGetImageHeight)                                                                          \
    X(GdipBitmapLockBits)                                                                          \
    X(GdipBitmapUnlockBits)                                                                        \
    X(GdipImageGetFrameCount)                                                                      \
    X(GdipImageSelectActiveFrame)                                                                  \
    X(GdipGetPropertyItemSize)                                                                     \
    X(GdipGetPropertyItem)                                                                         \
    X(GdipCreateFromHDC)                                                                           \
    X(GdipDeleteGraphics)                                                                          \
    X(GdipSetInterpolationMode)                                                                    \
    X(GdipSetPixelOffsetMode)                                                                      \
    X(GdipDrawImageRectI)

// GDI+ counts its starts and the loader its loads, so sessions may nest.
class GdiplusSession {
public:
    GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    ~GdiplusSession();
    // True when GDI+ is started and every function below was found.
    bool Started() const { return token_ != 0; }

#define DIDUD_GDIPLUS_DECLARE(name) decltype(&::Gdiplus::DllExports::name) name = nullptr;
    DIDUD_GDIPLUS_FUNCTIONS(DIDUD_GDIPLUS_DECLARE)
#undef DIDUD_GDIPLUS_DECLARE

private:
    bool codecsBefore_; // the image codec library was loaded before this session
    HMODULE library_;
    decltype(&::Gdiplus::GdiplusShutdown) shutdown_ = nullptr;
    ULONG_PTR token_ = 0;
};

} // namespace didud
