#pragma once
// Saves what a window shows on the screen, frame included, as a 24-bit BMP file.

#include <windows.h>

#include <string>

namespace didud {

// Copies the window's rectangle from the screen (so the window must be visible and on top).
// False when the window is gone or the file could not be written.
bool SaveWindowScreenshotBmp(HWND window, const std::string& path);

} // namespace didud
