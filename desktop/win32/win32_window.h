#pragma once
// What every window of the program does the same way: its class registered once per process,
// the window procedure that leads from a window to the object it belongs to, and the screen's
// dots per inch.

#include <windows.h>

#include <cstring>
#include <memory>

namespace didud {

// Registers `windowClass` (its cbSize is filled in here) unless its module already has a class
// of that name. False when the registration failed; GetLastError then tells why.
bool RegisterWindowClass(WNDCLASSEXA windowClass);
// The usual class: a procedure, a cursor (the arrow when none is given) and a background brush.
bool RegisterWindowClass(HINSTANCE instance, const char* name, WNDPROC procedure,
                         HCURSOR cursor = nullptr, HBRUSH background = nullptr);

// The window procedure of a class whose windows each belong to one object. The object passes
// itself to CreateWindowExA as lpCreateParams; WM_NCCREATE keeps it in GWLP_USERDATA, and every
// message from then on, WM_NCDESTROY included, goes to its member
//     LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// After WM_NCDESTROY the window leads nowhere (the object may already be going away).
template <typename Owner>
LRESULT CALLBACK MemberWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (owner == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    }
    return owner->HandleMessage(window, message, wParam, lParam);
}

// The same for a dialog: the object passes itself as DialogBoxParamA's init parameter;
// WM_INITDIALOG keeps it in DWLP_USER, and every message from then on goes to its member
//     INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
template <typename Owner>
INT_PTR CALLBACK MemberDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (owner == nullptr) {
        return FALSE;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
    }
    return owner->HandleMessage(dialog, message, wParam, lParam);
}

// State that a window owns from WM_NCCREATE to WM_NCDESTROY, kept in GWLP_USERDATA: for control
// classes made by a parent that passes no object of its own. The control's procedure calls
// Create at WM_NCCREATE and Destroy at WM_NCDESTROY.
template <typename State> struct WindowState {
    static void Create(HWND window) {
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(std::make_unique<State>().release()));
    }
    static void Destroy(HWND window) {
        std::unique_ptr<State>(Get(window)).reset();
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    }
    // The state of `window` when it is of class `className`; null for any other window, whose
    // user data is not ours to read.
    static State* Of(HWND window, const char* className) {
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        return std::strcmp(name, className) == 0 ? Get(window) : nullptr;
    }

private:
    static State* Get(HWND window) {
        return reinterpret_cast<State*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
};

// The screen's dots per inch, 96 when it cannot be read. Layouts drawn at 96 scale by dpi / 96.
int ScreenDpi();

} // namespace didud
