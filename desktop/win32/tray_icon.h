#pragma once
// The notification-area icon: picture and tool tip kept current, the icon's right button turned
// into a popup menu and its double click into the menu's default item, and, with MinimizeToTray,
// every minimise of the application turned into hiding the program and showing the icon.

#include "desktop/win32/application_window.h"
#include "desktop/win32/image_list.h"
#include "desktop/win32/popup_menu.h"
#include "desktop/win32/win32_error.h"
#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace didud {

// A failure to put the icon into the tray or take it out.
class ETrayIcon : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message the shell sends to the hidden window for the icon's mouse events.
inline constexpr UINT TrayCallbackMessage = WM_USER + 211; // 1235

class TTrayIcon {
public:
    // `owner` is the main window (may be set later). The icon watches the application window
    // through its hook list for the whole of its life.
    TTrayIcon(ApplicationWindow& application, HWND owner = nullptr, std::string name = "TrayIcon1");
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;
    ~TTrayIcon();

    // The hidden top-level window the shell talks to (top-level, so "TaskbarCreated" reaches it).
    HWND Handle() const { return window_.get(); }
    const std::string& Name() const { return name_; }
    HWND Owner() const { return owner_; }
    void SetOwner(HWND owner) { owner_ = owner; }

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool showHint);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    // While false, the icon's mouse events are ignored; the icon itself is unaffected.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool MinimizeToTray() const { return minimizeToTray_; }
    void SetMinimizeToTray(bool minimizeToTray) { minimizeToTray_ = minimizeToTray; }
    HICON Icon() const { return icon_.get(); }
    void SetIcon(HICON icon); // copies the picture
    TImageList* ImageList() const { return imageList_; }
    void SetImageList(TImageList* imageList);
    int IconID() const { return iconId_; }
    void SetIconID(int id);
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
    // The left button (instead of only the right) opens the menu.
    bool PopupByLeft = false;
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    void ShowIcon();
    void HideIcon();
    void ShowApplication();
    void HideApplication();
    void PopupAtCursor();
    void UpdateIcon();

    // The record sent to the shell with every call, and the flags kept between calls.
    const NOTIFYICONDATAA& IconData() const { return iconData_; }
    std::uint32_t IconFlags() const { return iconFlags_; }

    // The shell call; tests replace it to watch what the icon asks of the shell.
    std::function<BOOL(DWORD message, NOTIFYICONDATAA* data)> ShellNotify =
        [](DWORD message, NOTIFYICONDATAA* data) { return Shell_NotifyIconA(message, data); };

    // An icon the shell refuses to add (at logon it may not be ready yet) is tried again every
    // RetryPeriodMs for RetryForMs, until it is added or the shell announces itself with
    // "TaskbarCreated". If it never gets in while the main window is hidden, the main window is
    // shown: a program hidden without an icon could not be reached.
    UINT RetryPeriodMs = 2000;
    UINT RetryForMs = 60000;
    bool Retrying() const { return retriesLeft_ > 0; }
    // Where refused adds are told.
    ErrorReport Errors;

    // Events, raised only when assigned.
    std::function<void()> OnShow, OnHide, OnMinimize, OnDblClick, OnPopupMenu;

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void FillIconData();
    bool InsertToTray();
    void DeleteFromTray();
    void UpdateImage();
    void DblClick();
    void Minimize();
    bool ApplicationMessage(UINT message, WPARAM wParam);
    void StartRetrying();
    void StopRetrying();
    void RetryAdd();
    void ReportRefusedAdd();
    void Fire(const std::function<void()>& event) {
        if (event) {
            event();
        }
    }

    ApplicationWindow& application_;
    HWND owner_;
    std::string name_;
    UniqueWindow window_;
    int hookId_ = 0;
    NOTIFYICONDATAA iconData_{};
    std::uint32_t iconFlags_ = NIF_MESSAGE | NIF_TIP;
    bool enabled_ = true;
    std::string hint_;
    bool showHint_ = true;
    UniqueIcon icon_;
    TImageList* imageList_ = nullptr;
    int imageListListener_ = 0;
    int imageIndex_ = 0;
    int iconId_ = 0;
    bool minimizeToTray_ = false;
    TPopupMenu* popupMenu_ = nullptr;
    bool visible_ = false;
    UINT retriesLeft_ = 0;
};

} // namespace didud
