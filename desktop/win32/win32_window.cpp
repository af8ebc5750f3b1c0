/*
 * Registers window classes and reads the screen's DPI. Registering a class that already exists
 * counts as success, so each window kind may call it before every CreateWindowExA.
 */
#include "desktop/win32/win32_window.h"

#include "desktop/win32/win32_handles.h"

namespace didud {

bool RegisterWindowClass(WNDCLASSEXA windowClass) {
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // A class of that name already under this module is success, and its settings are left as they
    // are.
    if (GetClassInfoExA(windowClass.hInstance, windowClass.lpszClassName, &existing)) {
        return true;
    }
    windowClass.cbSize = sizeof windowClass;
    // A class that appears between the check and this call still counts as success.
    return RegisterClassExA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool RegisterWindowClass(HINSTANCE instance, const char* name, WNDPROC procedure, HCURSOR cursor,
                         HBRUSH background) {
    WNDCLASSEXA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = cursor != nullptr ? cursor : LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    return RegisterWindowClass(windowClass);
}

int ScreenDpi() {
    const ScreenDc screen;
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    // A missing screen DC, or a GetDeviceCaps answer of 0 or less, falls back to the standard 96.
    return dpi > 0 ? dpi : 96;
}

} // namespace didud
