#pragma once
// The program's pictures (PNG and GIF files in RCDATA resources), decoded by GDI+ straight from
// the resource's memory into plain 32-bit DIB sections. Only the decoding needs GDI+: each call
// loads and starts it, and shuts it down and unloads it again; what comes out is drawn with
// plain GDI.

#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <vector>

namespace didud {

// A 32-bit top-down DIB section with premultiplied alpha, ready for AlphaBlend or BitBlt.
class PictureBitmap {
public:
    PictureBitmap() = default;
    // Takes a new DIB section of `width` by `height` pixels; `bits` receives its pixels.
    PictureBitmap(int width, int height, void** bits);
    bool Empty() const { return !bitmap_; }
    HBITMAP Handle() const { return static_cast<HBITMAP>(bitmap_.get()); }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    UniqueGdiObject bitmap_;
    int width_ = 0;
    int height_ = 0;
};

// The picture at its own size, with its transparency; empty when the resource is missing or
// cannot be decoded.
PictureBitmap LoadPictureResource(HINSTANCE instance, int id);

// One frame of an animation drawn at its final size, how long it shows, and the parts of the
// picture that change when the next frame replaces it (none when the two are alike).
struct AnimationFrame {
    PictureBitmap picture;
    UINT delayMs = 0;
    std::vector<RECT> changesToNext;
};

// Every frame of an animated picture (a GIF) drawn to fill `width` by `height` pixels over the
// `background` colour. Empty when the resource is missing or cannot be decoded.
std::vector<AnimationFrame> LoadAnimationResource(HINSTANCE instance, int id, int width, int height,
                                                  COLORREF background);

} // namespace didud
