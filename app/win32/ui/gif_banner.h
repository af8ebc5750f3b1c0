#pragma once
// The animated banner of the group "Messages": a GIF decoded once by GDI+ into frames drawn to
// fit its window, of which it keeps the first and what each frame changes in the next, with a
// hand cursor; a click is reported to the parent as a button's (BN_CLICKED). It animates only
// while it can be seen, and each frame repaints only what changed.

#include <windows.h>

#include <cstdint>

namespace didud {

inline constexpr const char* BannerControlClass = "DidudBanner";

void RegisterBannerControlClass(HINSTANCE instance);

// Gives the banner its GIF (an RCDATA resource), drawn at the banner's present size, and starts
// the animation. Returns false when the picture could not be decoded; the banner then stays
// blank.
bool LoadBannerResource(HWND banner, HINSTANCE instance, int id);

// Starts or stops the animation as the banner can or cannot be seen now; the window that holds
// it calls this when it or its owner is shown, hidden, minimised or restored.
void UpdateBannerAnimation(HWND banner);

// Frames shown so far and the number of frames (for tests and the demo).
std::uint32_t BannerFrameCount(HWND banner);
std::uint32_t BannerCurrentFrame(HWND banner);
// Whether its frame timer runs (it stops while the banner cannot be seen).
bool BannerAnimating(HWND banner);

} // namespace didud
