#pragma once
// A child window that paints one decoded picture (premultiplied BGRA) with its transparency,
// scaled to fit the window and centred. Used for the status pictures and the about picture.

#include "app/png/png_reader.h"
#include "desktop/win32/win32_handles.h"

#include <windows.h>

namespace didud {

inline constexpr const char* PictureControlClass = "DidudPicture";

// The picture as a 32-bit top-down DIB section, ready for AlphaBlend.
class PictureBitmap {
public:
    PictureBitmap() = default;
    explicit PictureBitmap(const Picture& picture);
    bool Empty() const { return !bitmap_; }
    HBITMAP Handle() const { return static_cast<HBITMAP>(bitmap_.get()); }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    UniqueGdiObject bitmap_;
    int width_ = 0;
    int height_ = 0;
};

// Reads an RCDATA resource holding a PNG file; an empty picture when it is missing or broken.
Picture LoadPngResource(HINSTANCE instance, int id);

// Registers the window class (once per process; later calls do nothing).
void RegisterPictureControlClass(HINSTANCE instance);

// Gives the control its picture; the control keeps its own copy.
void SetControlPicture(HWND control, const Picture& picture);

// Paints `bitmap` into `target` scaled to fit, keeping its proportions, centred.
void DrawPictureFitted(HDC dc, const RECT& target, const PictureBitmap& bitmap);

} // namespace didud
