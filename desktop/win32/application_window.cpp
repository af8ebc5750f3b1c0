#include "desktop/win32/application_window.h"

namespace didud {

void ApplicationWindow::RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSEXA wc{};
    if (GetClassInfoExA(instance, ApplicationWindowClass, &wc)) {
        return;
    }
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ApplicationWindow::WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = ApplicationWindowClass;
    RegisterClassExA(&wc);
}

ApplicationWindow::ApplicationWindow(HINSTANCE instance, const std::string& title)
    : instance_(instance), title_(title) {
    RegisterWindowClass(instance);
    // A captioned popup of no size in the middle of the screen: invisible, yet it carries
    // the taskbar button and can be minimised and restored like any window.
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
    window_.reset(
        CreateWindowExA(0, ApplicationWindowClass, title.c_str(),
                        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                        0, 0, nullptr, nullptr, instance, nullptr));
    if (window_) {
        SetWindowLongPtrA(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

ApplicationWindow::~ApplicationWindow() {
    if (window_) {
        SetWindowLongPtrA(window_.get(), GWLP_USERDATA, 0);
    }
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

LRESULT CALLBACK ApplicationWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    auto* self = reinterpret_cast<ApplicationWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT ApplicationWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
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
            !IsIconic(window_.get())) {
            SetFocus(MainForm);
            return 0;
        }
        break;
    case WM_QUERYOPEN:
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_RESTORE && IsIconic(window_.get())) {
            Restore();
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window_.get(), message, wParam, lParam);
}

} // namespace didud
