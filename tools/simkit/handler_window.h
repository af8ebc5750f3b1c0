#pragma once
// One way from a window to its object: the object's address travels in lpCreateParams and is kept
// in GWLP_USERDATA from WM_NCCREATE; every later message goes to HandleMessage.

#include <windows.h>

namespace simkit {

class MessageHandler {
public:
    // Called for every message after WM_NCCREATE, until WM_NCDESTROY (inclusive).
    virtual LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) = 0;

protected:
    MessageHandler() = default;
    ~MessageHandler() = default;
    MessageHandler(const MessageHandler&) = default;
    MessageHandler& operator=(const MessageHandler&) = default;
};

struct WindowParams {
    const char* className = "";
    const char* title = "";
    DWORD style = WS_OVERLAPPEDWINDOW;
    DWORD exStyle = 0;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = CW_USEDEFAULT;
    int height = CW_USEDEFAULT;
    HWND parent = nullptr;
};

// Registers the class on first use (a class name always goes with the same procedure) and creates
// the window bound to handler. Returns nullptr on failure.
HWND CreateHandlerWindow(const WindowParams& params, MessageHandler& handler);

} // namespace simkit
