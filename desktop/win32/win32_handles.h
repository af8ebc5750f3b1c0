#pragma once
// Owning, non-copyable wrappers for the Windows handles the program holds, and scoped owners for
// what is borrowed for a moment: a window's device context, a painting, a selected object.

#include <windows.h>

#include <utility>

namespace didud {

template <typename Handle, typename Traits> class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return Traits::Valid(handle_); }
    Handle release() { return std::exchange(handle_, Traits::Invalid()); }
    void reset(Handle handle = Traits::Invalid()) {
        const Handle old = std::exchange(handle_, handle);
        if (Traits::Valid(old)) {
            Traits::Close(old);
        }
    }

private:
    Handle handle_ = Traits::Invalid();
};

// A handle that is empty when null, freed by `Free`.
template <typename Handle, auto Free> struct NullEmptyTraits {
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { Free(h); }
};
// Kernel handles: some calls answer INVALID_HANDLE_VALUE for none.
struct KernelHandleTraits {
    static HANDLE Invalid() { return nullptr; }
    static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};

using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using UniqueWindow = UniqueHandle<HWND, NullEmptyTraits<HWND, &::DestroyWindow>>;
using UniqueRegistryKey = UniqueHandle<HKEY, NullEmptyTraits<HKEY, &::RegCloseKey>>;
using UniqueIcon = UniqueHandle<HICON, NullEmptyTraits<HICON, &::DestroyIcon>>;
using UniqueMenu = UniqueHandle<HMENU, NullEmptyTraits<HMENU, &::DestroyMenu>>;
using UniqueGdiObject = UniqueHandle<HGDIOBJ, NullEmptyTraits<HGDIOBJ, &::DeleteObject>>;
// A memory device context (CreateCompatibleDC), deleted with DeleteDC.
using UniqueMemoryDc = UniqueHandle<HDC, NullEmptyTraits<HDC, &::DeleteDC>>;

// The device context of a window (GetDC), or of the whole screen for a null window, given back
// with ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND window = nullptr) : window_(window), dc_(::GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_ != nullptr) {
            ::ReleaseDC(window_, dc_);
        }
    }
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};
using ScreenDc = WindowDc;

// A painting of a window between BeginPaint and EndPaint (WM_PAINT).
class PaintDc {
public:
    explicit PaintDc(HWND window) : window_(window), dc_(::BeginPaint(window, &paint_)) {}
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    ~PaintDc() { ::EndPaint(window_, &paint_); }
    HDC get() const { return dc_; }
    const RECT& Area() const { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// An object selected into a device context for a scope; the one it replaced is put back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object)
        : dc_(dc), old_(dc != nullptr && object != nullptr ? ::SelectObject(dc, object) : nullptr) {
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        if (old_ != nullptr && old_ != HGDI_ERROR) {
            ::SelectObject(dc_, old_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

} // namespace didud
