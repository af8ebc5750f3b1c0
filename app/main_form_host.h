#pragma once
// What the main window's logic needs from the desktop around it. The Windows layer
// implements these with real windows; tests implement them with recorders.

#include <string>

namespace didud {

// The notification-area icon, as the main window drives it.
class TrayIconPort {
public:
    virtual ~TrayIconPort() = default;
    virtual const std::string& Hint() const = 0;
    virtual void SetHint(const std::string& hint) = 0;
    virtual int ImageIndex() const = 0;
    virtual void SetImageIndex(int index) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetMinimizeToTray(bool minimizeToTray) = 0;
    virtual void ShowIcon() = 0;
    virtual void HideIcon() = 0;
    virtual void ShowApplication() = 0;
};

// The application and the main window's own window.
class MainFormHost {
public:
    virtual ~MainFormHost() = default;
    virtual void ShowMainWindow() = 0;      // make the main window visible
    virtual void MinimizeApplication() = 0; // minimise the program (its application window)
    virtual void CloseMainWindow() = 0;
    virtual bool ShowOptionsModal() = 0; // true when the dialog closed with OK
    virtual void ShowAboutModal() = 0;
    virtual void OpenWebPage(const std::string& address) = 0;
    virtual void ShowErrorBox(const std::string& text) = 0;
    virtual std::string ExecutablePath() const = 0;
    virtual std::string ExecutableDirectory() const = 0; // ends with a path separator
};

} // namespace didud
