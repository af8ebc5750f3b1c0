#include "desktop/win32/application_window.h"

#include "desktop/win32/win32_window.h"

namespace didud {

ApplicationWindow::ApplicationWindow(HINSTANCE instance, const std::string& title)
    : instance_(instance), title_(title) {
    WNDCLASSEXA windowClass{};
    windowClass.lpfnWndProc = &MemberWindowProc<ApplicationWindow>;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = ApplicationWindowClass;
    if (!RegisterWindowClass(windowClass)) {
        return; // Handle() stays null; GetLastError tells why
    }
    // A captioned popup of no size in the middle of the screen: invisible, yet it carries
    // the taskbar button and can be minimised and restored like any window.
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
    window_.reset(
        CreateWindowExA(0, ApplicationWindowClass, title.c_str(),
                        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                        0, 0, nullptr, nullptr, instance, this));
}

ApplicationWindow::~ApplicationWindow() {
    hooks_.clear();
    window_.reset(); // while the members its last messages reach are still there
}

int ApplicationWindow::HookMainWindow(Hook hook) {
    const int id = nextHookId_++;
    hooks_.push_back({id, std::move(hook)});
    return id;
}

void ApplicationWindow::UnhookMainWindow(int id) {
    std::erase_if(hooks_, [id](const HookEntry& entry) { return entry.id == id; });
}

void ApplicationWindow::Show() {
    ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
}

void ApplicationWindow::Minimize() {
    ShowWindow(window_.get(), SW_MINIMIZE);
}

void ApplicationWindow::Restore() {
    if (IsIconic(window_.get())) {
        ShowWindow(window_.get(), SW_RESTORE);
    }
    if (MainForm != nullptr) {
        SetForegroundWindow(MainForm);
    }
}

void ApplicationWindow::Terminate() {
    PostQuitMessage(0);
}

void ApplicationWindow::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

LRESULT ApplicationWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Hooks may remove themselves while they run: walk a copy.
    const std::vector<HookEntry> hooks = hooks_;
    for (const HookEntry& entry : hooks) {
        LRESULT result = 0;
        if (entry.hook(message, wParam, lParam, result)) {
            return result;
        }
    }
    switch (message) {
    case WM_CLOSE:
        // Closing the taskbar button closes the program through its main window.
        if (MainForm != nullptr) {
            PostMessageA(MainForm, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_ACTIVATE:
        // Keep the focus on the main window, not on the invisible application window.
        if (LOWORD(wParam) != WA_INACTIVE && MainForm != nullptr && IsWindowVisible(MainForm) &&
            !IsIconic(window)) {
            SetFocus(MainForm);
            return 0;
        }
        break;
    case WM_QUERYOPEN:
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_RESTORE && IsIconic(window)) {
            Restore();
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace didud
