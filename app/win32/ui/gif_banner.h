#pragma once
// The animated banner of the group "Messages": a GIF decoded and animated by GDI+, drawn to fit
// its window, with a hand cursor; a click is reported to the parent as a button's (BN_CLICKED).

#include <windows.h>

#include <cstdint>

namespace didud {

inline constexpr const char* BannerControlClass = "DidudBanner";

// Keeps GDI+ started for as long as it lives (GDI+ counts its starts, so nesting is fine).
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

void RegisterBannerControlClass(HINSTANCE instance);

// Gives the banner its GIF (an RCDATA resource) and starts the animation. Returns false when
// the picture could not be decoded; the banner then stays blank. A GdiplusSession must be alive.
bool LoadBannerResource(HWND banner, HINSTANCE instance, int id);

// Frames shown so far and the number of frames (for tests and the demo).
std::uint32_t BannerFrameCount(HWND banner);
std::uint32_t BannerCurrentFrame(HWND banner);

} // namespace didud
