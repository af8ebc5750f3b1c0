/*
 * Routes every message of a window to a MessageHandler object. CreateHandlerWindow registers one
 * shared window procedure under the given class name and passes the handler's address as the
 * create parameter. The procedure stores that address in the window's user data on WM_NCCREATE and
 * forwards each later message to HandleMessage.
 */
#include "tools/simkit/handler_window.h"

namespace simkit {
namespace {

LRESULT CALLBACK HandlerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Any message that arrives before WM_NCCREATE finds no handler and goes to DefWindowProcA.
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lp);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* handler = reinterpret_cast<MessageHandler*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (handler == nullptr) {
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    const LRESULT result = handler->HandleMessage(hwnd, msg, wp, lp);
    // Cleared only after the handler has seen WM_NCDESTROY, so a stray later message goes to
    // DefWindowProcA rather than to an object that may be gone.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    }
    return result;
}

bool EnsureClass(const char* className) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = HandlerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    // A class that is already registered counts as success, so every window after the first reuses
    // it.
    return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

HWND CreateHandlerWindow(const WindowParams& params, MessageHandler& handler) {
    if (!EnsureClass(params.className)) {
        return nullptr;
    }
    return CreateWindowExA(params.exStyle, params.className, params.title, params.style, params.x,
                           params.y, params.width, params.height, params.parent, nullptr,
                           GetModuleHandleA(nullptr), &handler);
}

} // namespace simkit
