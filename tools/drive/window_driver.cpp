/*
 * Finds another process's top-level windows by enumerating all of them, and works its child
 * controls through messages. Control resolves a dialog item and Send wraps SendMessageTimeout with
 * SendTimeoutMs and SMTO_ABORTIFHUNG, so the text, click and check calls fail on a null control or
 * a hung or slow target instead of blocking. SaveWindowBmp copies the window's screen rectangle
 * into a 24-bit DIB section and writes it out behind BMP headers.
 */
#include "tools/drive/window_driver.h"

#include "desktop/win32/win32_handles.h"

#include "tools/drive/wait.h"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace didud::drive {
namespace {

// Search state handed to MatchWindow through LPARAM; a null className or title matches any.
struct WindowSearch {
    DWORD pid;
    const char* className;
    const char* title;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // TRUE keeps EnumWindows going; FALSE at the first match stops it, so the first match in
    // enumeration order wins.
    if (pid != search.pid) {
        return TRUE;
    }
    if (search.className != nullptr && WindowClass(window) != search.className) {
        return TRUE;
    }
    if (search.title != nullptr && WindowTitle(window) != search.title) {
        return TRUE;
    }
    search.found = window;
    return FALSE;
}

HWND Control(HWND parent, int id) {
    // A null parent yields a null control, which Send and the checks below turn into failure.
    return parent != nullptr ? GetDlgItem(parent, id) : nullptr;
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
    DWORD_PTR unused = 0;
    // The result goes to a local when the caller wants none; a zero return from
    // SendMessageTimeoutA, a failure or a timeout, gives false.
    return window != nullptr &&
           SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, SendTimeoutMs,
                               result != nullptr ? result : &unused) != 0;
}

} // namespace

HWND FindProcessWindow(DWORD pid, const char* className, const char* title) {
    WindowSearch search{pid, className, title, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForProcessWindow(DWORD pid, const char* className, const char* title, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            found = FindProcessWindow(pid, className, title);
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

std::string WindowTitle(HWND window) {
    // A top-level window's title is read from the system without a message to its owner.
    std::array<char, 512> text{};
    // Titles longer than 511 characters come back cut off.
    const int n = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string WindowClass(HWND window) {
    std::array<char, 256> name{};
    const int n = GetClassNameA(window, name.data(), static_cast<int>(name.size()));
    return n > 0 ? std::string(name.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string ControlText(HWND parent, int id) {
    const HWND control = Control(parent, id);
    DWORD_PTR length = 0;
    if (!Send(control, WM_GETTEXTLENGTH, 0, 0, &length)) {
        return {};
    }
    // The buffer holds the reported length plus two spare zeros, so the text is always terminated
    // even if the control returns its full length.
    std::vector<char> text(length + 2, '\0');
    DWORD_PTR got = 0;
    if (!Send(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &got)) {
        return {};
    }
    // The string is cut at the first zero rather than by the count in `got`.
    return std::string(text.data(), std::strlen(text.data()));
}

bool SetControlText(HWND parent, int id, const std::string& text) {
    return Send(Control(parent, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool ClickButton(HWND parent, int id) {
    return Send(Control(parent, id), BM_CLICK, 0, 0);
}

bool PostClick(HWND parent, int id) {
    const HWND control = Control(parent, id);
    // PostMessageA returns at once, so the caller is not held while the button's handler runs a
    // modal dialog.
    return control != nullptr && PostMessageA(control, BM_CLICK, 0, 0) != 0;
}

bool IsChecked(HWND parent, int id) {
    DWORD_PTR state = 0;
    // A failed send counts as unchecked, and so does any state other than BST_CHECKED.
    return Send(Control(parent, id), BM_GETCHECK, 0, 0, &state) && state == BST_CHECKED;
}

bool IsControlEnabled(HWND parent, int id) {
    const HWND control = Control(parent, id);
    return control != nullptr && IsWindowEnabled(control);
}

bool IsControlVisible(HWND parent, int id) {
    const HWND control = Control(parent, id);
    return control != nullptr && IsWindowVisible(control);
}

bool SaveWindowBmp(HWND window, const std::string& path) {
    RECT rect{};
    // The rectangle includes the frame, and what is copied is what the screen shows there,
    // including any window lying on top.
    if (window == nullptr || !GetWindowRect(window, &rect)) {
        return false;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) {
        return false;
    }
    const ScreenDc screen;
    // The memory DC is attempted only with a screen DC, and all three handles are checked together
    // once the bitmap is made.
    const UniqueMemoryDc memory(screen ? CreateCompatibleDC(screen.get()) : nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const UniqueGdiObject bitmap(
        CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (screen.get() == nullptr || memory.get() == nullptr || bitmap.get() == nullptr) {
        return false;
    }
    bool copied = false;
    {
        const SelectedObject selected(memory.get(), bitmap.get());
        copied = BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top,
                        SRCCOPY) != 0;
        // Flushes pending GDI work so the copy has reached the section's memory before `bits` is
        // read.
        GdiFlush();
    }
    if (!copied) {
        return false;
    }
    // Rows are padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, rounded up to 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    // The pixels follow the two headers directly, with no colour table for 24-bit BI_RGB.
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + imageSize;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    // Rows are written as stored, bottom-up to match the positive biHeight in the header.
    out.write(static_cast<const char*>(bits), imageSize);
    return static_cast<bool>(out);
}

} // namespace didud::drive
