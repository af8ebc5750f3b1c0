/*
 * Captures a window's on-screen area into a 24-bit bottom-up DIB section and writes it out as a
 * BMP file. The two RAII classes hold the screen's device context and a memory context compatible
 * with it, and release them on every return path. The bitmap is selected into the memory context
 * only for the copy and is unselected again before the file is written.
 */
#include "app/win32/ui/screenshot.h"

#include "desktop/win32/win32_handles.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace didud {

namespace {

// Holds the device context of the whole screen, so any screen area can be copied from it, and
// releases it on destruction.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    ~ScreenDc() {
        if (dc_ != nullptr) {
            ReleaseDC(nullptr, dc_);
        }
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// Owns a memory device context compatible with `like`, used as the target of the copy, and deletes
// it on destruction.
class MemoryDc {
public:
    explicit MemoryDc(HDC like) : dc_(CreateCompatibleDC(like)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        if (dc_ != nullptr) {
            DeleteDC(dc_);
        }
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

} // namespace

bool SaveWindowScreenshotBmp(HWND window, const std::string& path) {
    RECT rect;
    if (!IsWindow(window) || !GetWindowRect(window, &rect)) {
        return false;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) {
        return false;
    }
    // Both contexts are made before either is checked; their destructors clean up whichever one
    // succeeded.
    ScreenDc screen;
    MemoryDc memory(screen.get());
    if (screen.get() == nullptr || memory.get() == nullptr) {
        return false;
    }

    // For example, width 101 gives 303 bytes, which rounds up to a stride of 304.
    const int stride = (width * 3 + 3) & ~3; // BMP rows are padded to four bytes
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(height);
    void* bits = nullptr;
    UniqueGdiObject bitmap(
        CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        return false;
    }
    HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
    // CAPTUREBLT also copies layered windows lying over the area, so the result matches what the
    // screen shows.
    const BOOL copied = BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top,
                               SRCCOPY | CAPTUREBLT);
    // Finishes GDI's batched drawing before the DIB's bits are read directly through `bits`.
    GdiFlush();
    // The bitmap must be out of the context before `bitmap` deletes it when the function returns.
    SelectObject(memory.get(), old);
    if (!copied) {
        return false;
    }

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    // The 14-byte file header plus the 40-byte info header puts the pixels at offset 54; a 101 by
    // 2 image gives a file of 54 + 608 = 662 bytes.
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + info.bmiHeader.biSizeImage;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits),
              static_cast<std::streamsize>(info.bmiHeader.biSizeImage));
    // False when the file could not be opened or any of the three writes failed.
    return static_cast<bool>(out);
}

} // namespace didud
