#pragma once
// A child window that paints one picture with its transparency, scaled to fit the window and
// centred. Used for the status pictures and the about picture.

#include "app/win32/ui/picture_resource.h"

#include <windows.h>

namespace didud {

inline constexpr const char* PictureControlClass = "DidudPicture";

// Registers the window class (once per process; later calls do nothing).
void RegisterPictureControlClass(HINSTANCE instance);

// Gives the control its picture.
void SetControlPicture(HWND control, PictureBitmap picture);

// Paints `bitmap` into `target` scaled to fit, keeping its proportions, centred.
void DrawPictureFitted(HDC dc, const RECT& target, const PictureBitmap& bitmap);

} // namespace didud
