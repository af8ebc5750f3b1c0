#pragma once
// The desktop around the main window's logic: the application window, the main window and
// the dialogs, as TForm1 asks for them.

#include "app/main_form_host.h"
#include "desktop/win32/application_window.h"

#include <functional>

namespace didud {

class Win32Host : public MainFormHost {
public:
    explicit Win32Host(ApplicationWindow& app) : app_(app) {}

    // Filled in once the windows and dialogs exist.
    std::function<void()> showMainWindow;
    std::function<void()> closeMainWindow;
    std::function<bool()> showOptionsModal;
    std::function<void()> showAboutModal;

    void ShowMainWindow() override;
    void MinimizeApplication() override { app_.Minimize(); }
    void CloseMainWindow() override;
    bool ShowOptionsModal() override { return showOptionsModal && showOptionsModal(); }
    void ShowAboutModal() override;
    void OpenWebPage(const std::string& address) override;
    void ShowErrorBox(const std::string& text) override;
    std::string ExecutablePath() const override;
    std::string ExecutableDirectory() const override;

private:
    ApplicationWindow& app_;
};

// The full path of the running executable.
std::string RunningExecutablePath();

} // namespace didud
