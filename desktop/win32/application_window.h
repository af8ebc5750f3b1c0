#pragma once
// The application window: the program's own hidden top-level window. It carries the
// taskbar button, is what gets minimised when the program is minimised (the main window is
// owned by it, so Windows hides the main window with it), sends and receives every message
// exchanged with Skype, and is the window a second copy of the program looks for.

#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace didud {

inline constexpr const char* ApplicationWindowClass = "TDidudApplication";

class ApplicationWindow {
public:
    // A hook sees every message before normal processing; returning true consumes it.
    using Hook = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

    // Handle() is null when the window could not be made (GetLastError tells why).
    ApplicationWindow(HINSTANCE instance, const std::string& title);
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;
    ~ApplicationWindow();

    HWND Handle() const { return window_.get(); }
    HINSTANCE Instance() const { return instance_; }
    const std::string& Title() const { return title_; }

    int HookMainWindow(Hook hook);
    void UnhookMainWindow(int id);

    // The window the message loop shows when it starts, unless ShowMainForm was cleared.
    HWND MainForm = nullptr;
    bool ShowMainForm = true;

    // Shows the application window (its taskbar button) and, restored, the main window.
    void Show();
    void Minimize();
    void Restore();
    // Asks the message loop to end (posts the quit message).
    void Terminate();
    // Lets pending messages run (used before a popup menu).
    void ProcessMessages();

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    HINSTANCE instance_;
    std::string title_;
    UniqueWindow window_;
    struct HookEntry {
        int id;
        Hook hook;
    };
    std::vector<HookEntry> hooks_;
    int nextHookId_ = 1;
};

} // namespace didud
