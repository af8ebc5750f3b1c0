#include "desktop/win32/tray_icon.h"

#include <algorithm>
#include <cstring>

namespace didud {

namespace {

// The property of the application window that leads its subclassed procedure to the icon.
constexpr const char* kTrayIconProperty = "DidudTrayIcon";

// The shell broadcasts this when it (re)starts; registered once per process.
UINT TaskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageA("TaskbarCreated");
    return message;
}

// An x64 build only runs on systems that take the long record with balloon fields and a
// 127-character tip.
constexpr std::size_t kTipLimit = 127;

unsigned KeyShiftState() {
    unsigned shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) {
        shift |= ShiftState::ssShift;
    }
    if (GetKeyState(VK_CONTROL) < 0) {
        shift |= ShiftState::ssCtrl;
    }
    if (GetKeyState(VK_MENU) < 0) {
        shift |= ShiftState::ssAlt;
    }
    return shift;
}

} // namespace

TTrayIcon::TTrayIcon(ApplicationWindow& application, HWND owner, std::string name)
    : TCustomTimer(application.Instance()), application_(application), owner_(owner),
      name_(std::move(name)) {
    TaskbarCreatedMessage();
    // An empty callback keeps cycling ready to run, should it be switched on.
    SetOnTimer([] {});
    SetCycleIcons(false);
    SetCycleInterval(200);
    HookApplication();
}

TTrayIcon::~TTrayIcon() {
    try {
        SetVisible(false);
    } catch (...) {
        // A destructor cannot report it; the shell drops the icon with its window anyway.
    }
    UnhookApplication();
    if (imageList_ != nullptr) {
        imageList_->RemoveListener(imageListListener_);
    }
}

void TTrayIcon::FillIconData() {
    iconData_ = NOTIFYICONDATAA{};
    iconData_.cbSize = sizeof(NOTIFYICONDATAA);
    iconData_.hWnd = Handle();
    iconData_.uID = static_cast<UINT>(iconId_);
    iconData_.uFlags = iconFlags_;
    iconData_.uCallbackMessage = TrayCallbackMessage;
    iconData_.hIcon = icon_.get();
    std::memset(iconData_.szTip, 0, sizeof iconData_.szTip);
    if (showHint_) {
        const std::size_t length = std::min(hint_.size(), kTipLimit);
        std::memcpy(iconData_.szTip, hint_.data(), length);
    }
}

void TTrayIcon::InsertToTray() {
    try {
        FillIconData();
        ShellNotify(NIM_ADD, &iconData_); // an icon already there is not an error
    } catch (...) {
        throw ETrayIcon(name_ + ".InsertToTray failed");
    }
}

void TTrayIcon::DeleteFromTray() {
    try {
        FillIconData();
        ShellNotify(NIM_DELETE, &iconData_);
    } catch (...) {
        throw ETrayIcon(name_ + ".DeleteFromTray failed");
    }
}

void TTrayIcon::UpdateIcon() {
    FillIconData();
    ShellNotify(NIM_MODIFY, &iconData_);
}

void TTrayIcon::ShowBalloon() {
    FillIconData();
    iconData_.uFlags |= NIF_INFO;
    const std::size_t textLength = std::min(InfoText.size(), sizeof iconData_.szInfo - 1);
    std::memcpy(iconData_.szInfo, InfoText.data(), textLength);
    const std::size_t titleLength = std::min(InfoTitle.size(), sizeof iconData_.szInfoTitle - 1);
    std::memcpy(iconData_.szInfoTitle, InfoTitle.data(), titleLength);
    iconData_.uTimeout = InfoTimeout;
    static constexpr DWORD kInfoFlags[] = {NIIF_NONE, NIIF_INFO, NIIF_WARNING, NIIF_ERROR};
    iconData_.dwInfoFlags = kInfoFlags[static_cast<int>(InfoType)];
    ShellNotify(NIM_MODIFY, &iconData_);
}

void TTrayIcon::ShowIcon() {
    iconFlags_ |= NIF_ICON;
    InsertToTray();
    visible_ = true;
    Fire(OnShow);
}

void TTrayIcon::HideIcon() {
    iconFlags_ &= ~static_cast<std::uint32_t>(NIF_ICON);
    DeleteFromTray();
    visible_ = false;
    Fire(OnHide);
    if (minimizeToTray_) {
        ShowApplication();
    }
    if (owner_ != nullptr && !IsWindowVisible(owner_)) {
        ShowWindow(owner_, SW_SHOW);
    }
}

void TTrayIcon::SetVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    if (visible) {
        ShowIcon();
    } else {
        HideIcon();
    }
}

void TTrayIcon::SetHint(const std::string& hint) {
    if (hint != hint_) {
        hint_ = hint;
        UpdateIcon();
    }
}

void TTrayIcon::SetShowHint(bool showHint) {
    if (showHint != showHint_) {
        showHint_ = showHint;
        UpdateIcon();
    }
}

void TTrayIcon::SetIcon(HICON icon) {
    icon_.reset(icon != nullptr ? CopyIcon(icon) : nullptr);
    UpdateIcon();
}

void TTrayIcon::SetIconID(int id) {
    if (id == iconId_) {
        return;
    }
    const bool wasVisible = visible_;
    SetVisible(false);
    iconId_ = id;
    SetVisible(wasVisible);
}

void TTrayIcon::SetImageIndex(int index) {
    imageIndex_ = index;
    UpdateImage(); // even for the same index: the picture is sent again
}

void TTrayIcon::SetImageList(TImageList* imageList) {
    if (imageList == imageList_) {
        return;
    }
    if (imageList_ != nullptr) {
        imageList_->RemoveListener(imageListListener_);
        imageListListener_ = 0;
    }
    imageList_ = imageList;
    if (imageList_ != nullptr) {
        imageListListener_ =
            imageList_->AddListener([this] { UpdateImage(); }, [this] { SetImageList(nullptr); });
    }
    UpdateImage();
}

void TTrayIcon::UpdateImage() {
    if (imageList_ == nullptr) {
        return;
    }
    icon_.reset();
    icon_ = imageList_->GetIcon(imageIndex_);
    UpdateIcon();
}

void TTrayIcon::Timer() {
    if (imageList_ != nullptr && imageList_->Count() > 0) {
        SetImageIndex((imageIndex_ + 1) % imageList_->Count());
    }
    Fire(OnCycleIcons);
}

LRESULT TTrayIcon::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == TrayCallbackMessage) {
        if (!enabled_) {
            return 0;
        }
        POINT cursor{};
        GetCursorPos(&cursor);
        const unsigned keys = KeyShiftState();
        switch (static_cast<UINT>(lParam)) {
        case WM_MOUSEMOVE:
            MouseMove(keys, cursor.x, cursor.y);
            return 0;
        case WM_LBUTTONDOWN:
            MouseDown(TMouseButton::mbLeft, keys | ShiftState::ssLeft, cursor.x, cursor.y);
            clickPending_ = true;
            return 0;
        case WM_LBUTTONUP:
            MouseUp(TMouseButton::mbLeft, keys | ShiftState::ssLeft, cursor.x, cursor.y);
            if (clickPending_) {
                Click();
            }
            if (PopupByLeft) {
                PopupAtCursor();
            }
            clickPending_ = false;
            return 0;
        case WM_LBUTTONDBLCLK:
            DblClick();
            return 0;
        case WM_RBUTTONDOWN:
            MouseDown(TMouseButton::mbRight, keys | ShiftState::ssRight, cursor.x, cursor.y);
            return 0;
        case WM_RBUTTONUP:
            MouseUp(TMouseButton::mbRight, keys | ShiftState::ssRight, cursor.x, cursor.y);
            PopupAtCursor();
            return 0;
        case WM_MBUTTONDOWN:
            MouseDown(TMouseButton::mbMiddle, keys | ShiftState::ssMiddle, cursor.x, cursor.y);
            return 0;
        case WM_MBUTTONUP:
            MouseUp(TMouseButton::mbMiddle, keys | ShiftState::ssMiddle, cursor.x, cursor.y);
            return 0;
        case NIN_BALLOONSHOW:
            Fire(OnBalloonShow);
            return 0;
        case NIN_BALLOONTIMEOUT:
            Fire(OnBalloonTimeout);
            return 0;
        case NIN_BALLOONUSERCLICK:
            Fire(OnBalloonClick);
            return 0;
        default:
            return TCustomTimer::WndProc(message, wParam, lParam);
        }
    }
    if (message == WM_QUERYENDSESSION) {
        return 1;
    }
    if (message == TaskbarCreatedMessage()) {
        // The shell restarted and forgot the icon: put it back.
        if (visible_) {
            HideIcon();
            ShowIcon();
        }
    }
    return TCustomTimer::WndProc(message, wParam, lParam);
}

void TTrayIcon::MouseMove(unsigned shift, int x, int y) {
    if (OnMouseMove) {
        OnMouseMove(shift, x, y);
    }
}

void TTrayIcon::MouseDown(TMouseButton button, unsigned shift, int x, int y) {
    if (OnMouseDown) {
        OnMouseDown(button, shift, x, y);
    }
}

void TTrayIcon::MouseUp(TMouseButton button, unsigned shift, int x, int y) {
    if (owner_ != nullptr) {
        SetForegroundWindow(owner_);
    }
    if (OnMouseUp) {
        OnMouseUp(button, shift, x, y);
    }
}

void TTrayIcon::Click() {
    Fire(OnClick);
}

void TTrayIcon::DblClick() {
    if (popupMenu_ != nullptr && popupMenu_->AutoPopup && !PopupByLeft) {
        const auto& items = popupMenu_->Items;
        const auto item = std::find_if(items.begin(), items.end(),
                                       [](const TPopupItem& i) { return i.IsDefault(); });
        if (item != items.end()) {
            const TPopupItem chosen = *item; // the action may change the menu
            chosen.Click();
            Fire(OnDblClick);
            if (owner_ != nullptr) {
                SetForegroundWindow(owner_);
            }
            return;
        }
    }
    if (minimizeToTray_ && owner_ != nullptr) {
        if (IsWindowVisible(owner_)) {
            HideApplication();
        } else {
            ShowApplication();
        }
    }
    Fire(OnDblClick);
}

void TTrayIcon::PopupAtCursor() {
    if (popupMenu_ == nullptr || !popupMenu_->AutoPopup) {
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    application_.ProcessMessages();
    if (owner_ != nullptr) {
        SetForegroundWindow(owner_);
    }
    popupMenu_->PopupComponent = this;
    popupMenu_->Popup(owner_ != nullptr ? owner_ : Handle(), cursor.x, cursor.y);
    if (owner_ != nullptr) {
        // Lets the menu close properly when the user clicks elsewhere.
        PostMessageA(owner_, WM_NULL, 0, 0);
    }
    Fire(OnPopupMenu);
}

void TTrayIcon::Minimize() {
    HideApplication();
    SetVisible(true);
    Fire(OnMinimize);
}

void TTrayIcon::ShowApplication() {
    if (IsWindow(application_.Handle())) {
        ShowWindow(application_.Handle(), SW_SHOWNORMAL);
    }
    if (application_.MainForm != nullptr) {
        ShowWindow(application_.MainForm, SW_SHOW);
    }
}

void TTrayIcon::HideApplication() {
    if (IsWindow(application_.Handle()) && IsWindowVisible(application_.Handle())) {
        ShowWindow(application_.Handle(), SW_HIDE);
    }
    if (application_.MainForm != nullptr) {
        ShowWindow(application_.MainForm, SW_HIDE);
    }
}

void TTrayIcon::HookApplication() {
    HWND window = application_.Handle();
    if (window == nullptr) {
        return;
    }
    SetPropA(window, kTrayIconProperty, this);
    savedAppWndProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    SetWindowLongPtrA(window, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(&TTrayIcon::HookedApplicationProc));
}

void TTrayIcon::UnhookApplication() {
    HWND window = application_.Handle();
    if (savedAppWndProc_ != nullptr && window != nullptr) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedAppWndProc_));
        RemovePropA(window, kTrayIconProperty);
    }
    savedAppWndProc_ = nullptr;
}

LRESULT TTrayIcon::ApplicationWndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE && wParam == SIZE_MINIMIZED && minimizeToTray_) {
        Minimize();
    }
    return CallWindowProcA(savedAppWndProc_, application_.Handle(), message, wParam, lParam);
}

LRESULT CALLBACK TTrayIcon::HookedApplicationProc(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    auto* self = static_cast<TTrayIcon*>(GetPropA(window, kTrayIconProperty));
    if (self == nullptr || self->savedAppWndProc_ == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    try {
        return self->ApplicationWndProc(message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind through the system's dispatch.
        return 0;
    }
}

} // namespace didud
