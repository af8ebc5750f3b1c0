#include "desktop/win32/tray_icon.h"

#include "desktop/win32/win32_window.h"

#include <algorithm>
#include <cstring>

namespace didud {

namespace {

constexpr const char* kTrayWindowClass = "TDidudTrayIconWindow";
constexpr UINT_PTR kRetryTimer = 1;

// The shell broadcasts this when it (re)starts; registered once per process.
UINT TaskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageA("TaskbarCreated");
    return message;
}

// An x64 build only runs on systems that take the long record and a 127-character tip.
constexpr std::size_t kTipLimit = 127;

} // namespace

TTrayIcon::TTrayIcon(ApplicationWindow& application, HWND owner, std::string name)
    : application_(application), owner_(owner), name_(std::move(name)) {
    TaskbarCreatedMessage();
    // Without the class there is no window, and every shell call fails on its own.
    RegisterWindowClass(application.Instance(), kTrayWindowClass, &MemberWindowProc<TTrayIcon>);
    // Top-level (not message-only), so that broadcasts such as "TaskbarCreated" reach it.
    window_.reset(CreateWindowExA(WS_EX_TOOLWINDOW, kTrayWindowClass, "", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, application.Instance(), this));
    hookId_ = application_.HookMainWindow([this](UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        return ApplicationMessage(message, wParam);
    });
}

TTrayIcon::~TTrayIcon() {
    try {
        SetVisible(false);
    } catch (...) {
        // A destructor cannot report it; the shell drops the icon with its window anyway.
    }
    StopRetrying();
    application_.UnhookMainWindow(hookId_);
    if (imageList_ != nullptr) {
        imageList_->RemoveListener(imageListListener_);
    }
    window_.reset(); // while every member its messages might touch is still there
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

bool TTrayIcon::InsertToTray() {
    try {
        FillIconData();
        SetLastError(0);
        return ShellNotify(NIM_ADD, &iconData_) != FALSE;
    } catch (...) {
        throw ETrayIcon(name_ + ".InsertToTray failed");
    }
}

void TTrayIcon::DeleteFromTray() {
    try {
        FillIconData();
        ShellNotify(NIM_DELETE, &iconData_); // an icon that is not there is not an error
    } catch (...) {
        throw ETrayIcon(name_ + ".DeleteFromTray failed");
    }
}

void TTrayIcon::UpdateIcon() {
    FillIconData();
    ShellNotify(NIM_MODIFY, &iconData_);
}

void TTrayIcon::ShowIcon() {
    const bool wasVisible = visible_;
    iconFlags_ |= NIF_ICON;
    if (InsertToTray()) {
        StopRetrying();
    } else if (!wasVisible) {
        // A shown icon refuses a second add; only a new icon's refusal matters.
        ReportRefusedAdd();
        StartRetrying();
    }
    visible_ = true;
    Fire(OnShow);
}

void TTrayIcon::HideIcon() {
    StopRetrying();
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

void TTrayIcon::ReportRefusedAdd() {
    Errors.Failed("Tray : adding the icon", GetLastError());
}

void TTrayIcon::StartRetrying() {
    retriesLeft_ = std::max<UINT>(1, RetryForMs / std::max<UINT>(1, RetryPeriodMs));
    SetTimer(Handle(), kRetryTimer, std::max<UINT>(USER_TIMER_MINIMUM, RetryPeriodMs), nullptr);
}

void TTrayIcon::StopRetrying() {
    if (retriesLeft_ > 0) {
        KillTimer(Handle(), kRetryTimer);
        retriesLeft_ = 0;
    }
}

void TTrayIcon::RetryAdd() {
    if (retriesLeft_ == 0) {
        // A tick that was already on its way when the tries ended.
        KillTimer(Handle(), kRetryTimer);
        return;
    }
    if (!visible_) {
        StopRetrying();
        return;
    }
    if (InsertToTray()) {
        StopRetrying();
        return;
    }
    ReportRefusedAdd();
    if (--retriesLeft_ > 0) {
        return;
    }
    StopRetrying();
    const HWND main = owner_ != nullptr ? owner_ : application_.MainForm;
    if (main == nullptr || !IsWindowVisible(main)) {
        ShowApplication();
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

LRESULT TTrayIcon::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Nothing may unwind through the system's dispatch.
    try {
        if (message == TrayCallbackMessage) {
            if (!enabled_) {
                return 0;
            }
            switch (static_cast<UINT>(lParam)) {
            case WM_LBUTTONUP:
                if (PopupByLeft) {
                    PopupAtCursor();
                }
                return 0;
            case WM_LBUTTONDBLCLK:
                DblClick();
                return 0;
            case WM_RBUTTONUP:
                PopupAtCursor();
                return 0;
            default:
                return DefWindowProcA(window, message, wParam, lParam);
            }
        }
        if (message == WM_TIMER && wParam == kRetryTimer) {
            RetryAdd();
            return 0;
        }
        if (message == WM_QUERYENDSESSION) {
            return 1;
        }
        if (message == TaskbarCreatedMessage()) {
            // The shell (re)started: it takes icons now, and forgot the one it had.
            StopRetrying();
            if (visible_) {
                HideIcon();
                ShowIcon();
            }
        }
    } catch (...) {
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void TTrayIcon::DblClick() {
    if (popupMenu_ != nullptr && popupMenu_->AutoPopup && !PopupByLeft) {
        const auto& items = popupMenu_->Items;
        const auto item =
            std::find_if(items.begin(), items.end(), [](const TPopupItem& i) { return i.Default; });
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
    // The menu closes when the user clicks elsewhere only if its window is in the foreground.
    if (owner_ != nullptr) {
        SetForegroundWindow(owner_);
    }
    popupMenu_->PopupComponent = this;
    popupMenu_->Popup(owner_ != nullptr ? owner_ : Handle(), cursor.x, cursor.y);
    if (owner_ != nullptr) {
        PostMessageA(owner_, WM_NULL, 0, 0);
    }
    Fire(OnPopupMenu);
}

void TTrayIcon::Minimize() {
    HideApplication();
    SetVisible(true);
    Fire(OnMinimize);
}

bool TTrayIcon::ApplicationMessage(UINT message, WPARAM wParam) {
    if (message == WM_SIZE && wParam == SIZE_MINIMIZED && minimizeToTray_) {
        try {
            Minimize();
        } catch (...) {
            // Nothing may unwind through the system's dispatch.
        }
    }
    return false; // the application window goes on with the message as usual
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

} // namespace didud
