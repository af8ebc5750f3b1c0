#pragma once
// The notification-area icon: picture and tool tip kept current, mouse actions on the icon
// turned into a popup menu and a double-click action, and, with MinimizeToTray, every
// minimise of the application turned into hiding the program and showing the icon.

#include "app/main_form_host.h"
#include "desktop/win32/application_window.h"
#include "desktop/win32/custom_timer.h"
#include "desktop/win32/image_list.h"
#include "desktop/win32/popup_menu.h"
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

enum class TTrayIconInfoType { tiiNone, tiiInfo, tiiWarning, tiiError };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state passed to the mouse events.
namespace ShiftState {
inline constexpr unsigned ssShift = 1;
inline constexpr unsigned ssAlt = 2;
inline constexpr unsigned ssCtrl = 4;
inline constexpr unsigned ssLeft = 8;
inline constexpr unsigned ssRight = 16;
inline constexpr unsigned ssMiddle = 32;
} // namespace ShiftState

// The message the shell sends to the hidden window for the icon's mouse and balloon events.
inline constexpr UINT TrayCallbackMessage = WM_USER + 211; // 1235

class TTrayIcon : public TCustomTimer, public TrayIconPort {
public:
    // `owner` is the main window (may be set later); the application window is subclassed
    // for minimise-to-tray for the icon's whole life.
    TTrayIcon(ApplicationWindow& application, HWND owner = nullptr, std::string name = "TrayIcon1");
    ~TTrayIcon() override;

    // TrayIconPort, as the main window drives it.
    const std::string& Hint() const override { return hint_; }
    void SetHint(const std::string& hint) override;
    int ImageIndex() const override { return imageIndex_; }
    void SetImageIndex(int index) override;
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    void SetMinimizeToTray(bool minimizeToTray) override { minimizeToTray_ = minimizeToTray; }
    void ShowIcon() override;
    void HideIcon() override;
    void ShowApplication() override;

    virtual void HideApplication();
    virtual void PopupAtCursor();
    virtual void UpdateIcon();
    virtual void ShowBalloon();

    const std::string& Name() const { return name_; }
    HWND Owner() const { return owner_; }
    void SetOwner(HWND owner) { owner_ = owner; }

    bool Enabled() const { return enabled_; }
    bool MinimizeToTray() const { return minimizeToTray_; }
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool showHint);
    HICON Icon() const { return icon_.get(); }
    void SetIcon(HICON icon); // copies the picture
    TImageList* ImageList() const { return imageList_; }
    void SetImageList(TImageList* imageList);
    int IconID() const { return iconId_; }
    void SetIconID(int id);
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
    bool PopupByLeft = false;
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool CycleIcons() const { return TimerEnabled(); }
    void SetCycleIcons(bool cycle) { SetTimerEnabled(cycle); }
    UINT CycleInterval() const { return Interval(); }
    void SetCycleInterval(UINT interval) { SetInterval(interval); }

    // Balloon notices (not used by the program beyond their defaults).
    std::string InfoText;
    std::string InfoTitle;
    UINT InfoTimeout = 10000;
    TTrayIconInfoType InfoType = TTrayIconInfoType::tiiNone;

    // The record sent to the shell with every call, and the flags kept between calls.
    const NOTIFYICONDATAA& IconData() const { return iconData_; }
    std::uint32_t IconFlags() const { return iconFlags_; }

    // The shell call; tests replace it to watch what the icon asks of the shell.
    std::function<BOOL(DWORD message, NOTIFYICONDATAA* data)> ShellNotify =
        [](DWORD message, NOTIFYICONDATAA* data) { return Shell_NotifyIconA(message, data); };

    // Events, raised only when assigned.
    std::function<void()> OnShow, OnHide, OnMinimize, OnDblClick, OnPopupMenu, OnClick;
    std::function<void(unsigned shift, int x, int y)> OnMouseMove;
    std::function<void(TMouseButton button, unsigned shift, int x, int y)> OnMouseDown, OnMouseUp;
    std::function<void()> OnBalloonShow, OnBalloonTimeout, OnBalloonClick, OnCycleIcons;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Timer() override;
    virtual void FillIconData();
    virtual LRESULT ApplicationWndProc(UINT message, WPARAM wParam, LPARAM lParam);

    virtual void MouseMove(unsigned shift, int x, int y);
    virtual void MouseDown(TMouseButton button, unsigned shift, int x, int y);
    virtual void MouseUp(TMouseButton button, unsigned shift, int x, int y);
    virtual void Click();
    virtual void DblClick();
    virtual void Minimize();

private:
    static LRESULT CALLBACK HookedApplicationProc(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam);
    void HookApplication();
    void UnhookApplication();
    void InsertToTray();
    void DeleteFromTray();
    void UpdateImage();
    void Fire(const std::function<void()>& event) {
        if (event) {
            event();
        }
    }

    ApplicationWindow& application_;
    HWND owner_;
    std::string name_;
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
    bool clickPending_ = false;
    WNDPROC savedAppWndProc_ = nullptr;
};

} // namespace didud
