/*
 * Each window of this class owns one bitmap in per-window state, which is made on WM_NCCREATE and
 * freed on WM_NCDESTROY. SetControlPicture replaces the bitmap and asks for a repaint. WM_PAINT
 * fills the window with the parent's static-control brush and then draws the bitmap fitted and
 * centred with alpha blending.
 */
#include "app/win32/ui/picture_control.h"

#include "desktop/win32/win32_handles.h"
#include "desktop/win32/win32_window.h"

#include <algorithm>
#include <utility>

namespace didud {

void DrawPictureFitted(HDC dc, const RECT& target, const PictureBitmap& bitmap) {
    if (bitmap.Empty()) {
        return;
    }
    const int boxW = target.right - target.left;
    const int boxH = target.bottom - target.top;
    if (boxW <= 0 || boxH <= 0) {
        return;
    }
    // The largest size with the picture's proportions that fits the box.
    int w = boxW;
    // If the picture is scaled to the box width and ends up too tall, it is scaled to the box
    // height instead. For example, 64x32 in a 32x32 box gives h = 16 and w = 32, centred at y + 8.
    int h = MulDiv(bitmap.Height(), boxW, bitmap.Width());
    if (h > boxH) {
        h = boxH;
        w = MulDiv(bitmap.Width(), boxH, bitmap.Height());
    }
    const int x = target.left + (boxW - w) / 2;
    const int y = target.top + (boxH - h) / 2;

    const UniqueMemoryDc source(CreateCompatibleDC(dc));
    if (!source) {
        return;
    }
    const SelectedObject selected(source.get(), bitmap.Handle());
    SetStretchBltMode(dc, HALFTONE);
    // AC_SRC_ALPHA with constant alpha 255 blends by per-pixel alpha alone, which expects
    // premultiplied pixels, as the loader's 32bppPARGB copy gives.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, w, h, source.get(), 0, 0, bitmap.Width(), bitmap.Height(), blend);
}

namespace {

// The state of one control, owned by its window.
struct PictureControlState {
    PictureBitmap bitmap;
};
using PictureState = WindowState<PictureControlState>;

PictureControlState* StateOf(HWND window) {
    return PictureState::Of(window, PictureControlClass);
}

void Paint(HWND window) {
    const PaintDc paint(window);
    HDC dc = paint.get();
    RECT client;
    GetClientRect(window, &client);
    // The parent's background shows through the transparent parts.
    HWND parent = GetParent(window);
    // Asking the parent lets MainWindow's OnCtlColorStatic pick the brush; a null answer falls
    // back to the button face.
    HBRUSH background =
        parent != nullptr ? reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC,
                                                                  reinterpret_cast<WPARAM>(dc),
                                                                  reinterpret_cast<LPARAM>(window)))
                          : nullptr;
    FillRect(dc, &client, background != nullptr ? background : GetSysColorBrush(COLOR_BTNFACE));
    if (const PictureControlState* state = StateOf(window)) {
        DrawPictureFitted(dc, client, state->bitmap);
    }
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        // The state exists from the first message on, so StateOf can find it for every later one.
        PictureState::Create(window);
        break;
    case WM_NCDESTROY:
        PictureState::Destroy(window);
        break;
    case WM_ERASEBKGND:
        return 1; // WM_PAINT fills the whole control
    case WM_PAINT:
        Paint(window);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

void RegisterPictureControlClass(HINSTANCE instance) {
    RegisterWindowClass(instance, PictureControlClass, &PictureProc);
}

void SetControlPicture(HWND control, PictureBitmap picture) {
    // A window with no state (StateOf gives null) is left untouched.
    if (PictureControlState* state = StateOf(control)) {
        state->bitmap = std::move(picture);
        // The erase request is harmless: WM_ERASEBKGND does nothing, and WM_PAINT repaints
        // everything.
        InvalidateRect(control, nullptr, TRUE);
    }
}

} // namespace didud
