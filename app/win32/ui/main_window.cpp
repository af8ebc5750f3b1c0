#include "app/win32/ui/main_window.h"

#include "app/win32/ui/picture_control.h"
#include "desktop/win32/win32_window.h"
#include "resources/resource_ids.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace didud {

namespace {

// The client area at 96 dots per inch.
constexpr int kClientWidth = 439;
constexpr int kClientHeight = 183;

constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kMainExStyle = WS_EX_CONTROLPARENT;

// A label that shows its own hint needs SS_NOTIFY, or the mouse passes through it.
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOTIFY | SS_NOPREFIX;
constexpr DWORD kWrappedLabel = WS_CHILD | SS_LEFT | SS_NOPREFIX;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

constexpr RECT Box(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

std::string WindowText(HWND window) {
    const int length = GetWindowTextLengthA(window);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    const int copied = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

void PushLabel(HWND control, const TLabel& label) {
    if (control == nullptr) {
        return;
    }
    // The poll sets some labels twice a second to what they already show: touch the control
    // only for a real change, so an idle program repaints nothing.
    if (WindowText(control) != label.Text()) {
        SetWindowTextA(control, label.Text().c_str());
    }
    const bool shown = (GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != label.Visible()) {
        ShowWindow(control, label.Visible() ? SW_SHOWNA : SW_HIDE);
    }
    constexpr const char* kColourProperty = "DidudTextColour";
    const auto colour = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(label.Colour()) + 1);
    if (GetPropA(control, kColourProperty) != colour) {
        SetPropA(control, kColourProperty, colour);
        InvalidateRect(control, nullptr, TRUE);
    }
}

void PushPicture(HWND control, const TPicture& picture) {
    if (control != nullptr) {
        ShowWindow(control, picture.Visible() ? SW_SHOWNA : SW_HIDE);
    }
}

void PushCheckBox(HWND control, const TCheckBox& box) {
    if (control == nullptr) {
        return;
    }
    SendMessageA(control, BM_SETCHECK, box.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(control, box.Enabled() ? TRUE : FALSE);
}

} // namespace

MainWindow::MainWindow(ApplicationWindow& app, TForm1& form) : app_(app), form_(form) {}

MainWindow::~MainWindow() {
    UnbindModels();
    if (window_) {
        // Destroyed without WM_CLOSE (e.g. a test ending): no handler runs, no quit is posted.
        SetWindowLongPtrA(window_.get(), GWLP_USERDATA, 0);
        if (app_.MainForm == window_.get()) {
            app_.MainForm = nullptr;
        }
    }
}

bool MainWindow::Create() {
    HINSTANCE instance = app_.Instance();
    RegisterPictureControlClass(instance);
    RegisterBannerControlClass(instance);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    const int iconW = GetSystemMetrics(SM_CXICON);
    const int smallW = GetSystemMetrics(SM_CXSMICON);
    bigIcon_.reset(static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(IDI_DIDUD), IMAGE_ICON, iconW, iconW, 0)));
    smallIcon_.reset(static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(IDI_DIDUD), IMAGE_ICON, smallW, smallW, 0)));

    if (!RegisterWindowClass(instance, MainWindowClass, &MemberWindowProc<MainWindow>, nullptr,
                             GetSysColorBrush(COLOR_BTNFACE))) {
        return false;
    }

    dpi_ = ScreenDpi();

    // The message box font; a DPI-aware process gets it already sized for the screen.
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font_.reset(CreateFontIndirectA(&metrics.lfMessageFont));
    }
    if (!font_) {
        font_.reset(GetStockObject(DEFAULT_GUI_FONT));
    }

    RECT frame{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
    AdjustWindowRectEx(&frame, kMainStyle, FALSE, kMainExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + std::max<LONG>(0, (work.right - work.left - width) / 2);
    const int y = work.top + std::max<LONG>(0, (work.bottom - work.top - height) / 2);

    // Owned by the application window: that one carries the taskbar button.
    HWND created = CreateWindowExA(kMainExStyle, MainWindowClass, MainCaption, kMainStyle, x, y,
                                   width, height, app_.Handle(), nullptr, instance, this);
    if (created == nullptr) {
        return false;
    }
    window_.reset(created);
    SendMessageA(created, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    SendMessageA(created, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));

    CreateControls();
    BindModels();
    app_.MainForm = created;
    return true;
}

void MainWindow::Show() {
    if (window_) {
        ShowWindow(window_.get(), SW_SHOWNORMAL);
        UpdateWindow(window_.get());
    }
}

void MainWindow::Close() {
    if (window_) {
        SendMessageA(window_.get(), WM_CLOSE, 0, 0);
    }
}

bool MainWindow::PreTranslateMessage(MSG& message) {
    return window_ && IsDialogMessageA(window_.get(), &message);
}

HWND MainWindow::CreateChild(const char* className, const char* text, DWORD style, int id,
                             const RECT& at96) {
    const int x = Scale(at96.left);
    const int y = Scale(at96.top);
    HWND child = CreateWindowExA(
        0, className, text, style, x, y, Scale(at96.right) - x, Scale(at96.bottom) - y,
        window_.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app_.Instance(), nullptr);
    if (child != nullptr) {
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    }
    return child;
}

void MainWindow::CreateControls() {
    // Laid out at 96 dots per inch and scaled; the groups are created before what they hold,
    // so the controls come after them in the tab order and paint over them.
    CreateChild(WC_BUTTONA, "ZAFWatched Server Infos", kGroup, kIdServerInfosGroup,
                Box(4, 2, 151, 119));
    // Not a tab stop: the watcher poll owns its text.
    CreateChild(WC_EDITA, form_.edtServerName.Text().c_str(),
                WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, kIdServerName,
                Box(12, 18, 135, 20));
    // Captions above their values: an address or a game state needs the whole width.
    CreateChild(WC_STATICA, "Addr:", kLabel, kIdAddrCaption, Box(12, 42, 135, 13));
    CreateChild(WC_STATICA, "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX,
                kIdServerAddr, Box(12, 55, 139, 13));
    CreateChild(WC_STATICA, "Status:", kLabel, kIdGameStateCaption, Box(12, 72, 135, 13));
    CreateChild(WC_STATICA, "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kIdGameState,
                Box(12, 85, 135, 30));

    CreateChild(WC_BUTTONA, "Action", kGroup, kIdActionGroup, Box(158, 2, 118, 119));
    CreateChild(WC_BUTTONA, "Didud when this game ends",
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX | BS_MULTILINE, kIdDidud,
                Box(164, 16, 108, 30));
    CreateChild(WC_BUTTONA, "About", kButton, kIdAbout, Box(168, 50, 94, 20));
    CreateChild(WC_BUTTONA, "Options", kButton, kIdOptions, Box(168, 72, 94, 20));
    CreateChild(WC_BUTTONA, "Close", kButton, kIdClose, Box(168, 94, 94, 20));

    CreateChild(WC_BUTTONA, "Status", kGroup, kIdStatusGroup, Box(279, 2, 156, 119));
    CreateChild(WC_STATICA, "Skype :", kLabel, kIdSkypeCaption, Box(287, 18, 42, 13));
    CreateChild(WC_STATICA, "", kLabel, kIdSkypeStatus, Box(331, 18, 99, 13));
    CreateChild(WC_STATICA, "ZAFW :", kLabel, kIdWatcherCaption, Box(287, 34, 42, 13));
    CreateChild(WC_STATICA, "", kLabel, kIdWatcherStatus, Box(331, 34, 99, 13));
    CreateChild(PictureControlClass, "", WS_CHILD, kIdPictureOk, Box(287, 56, 32, 32));
    CreateChild(PictureControlClass, "", WS_CHILD, kIdPictureNotOk, Box(287, 56, 32, 32));
    CreateChild(WC_STATICA, "", kWrappedLabel, kIdPhoneNumberWarning, Box(323, 49, 108, 70));

    CreateChild(WC_BUTTONA, "Messages", kGroup, kIdMessagesGroup, Box(4, 123, 431, 58));
    HWND banner = CreateChild(BannerControlClass, "", WS_CHILD | WS_VISIBLE, kIdBanner,
                              Box(15, 139, 409, 38));

    HINSTANCE instance = app_.Instance();
    HWND window = window_.get();
    SetControlPicture(GetDlgItem(window, kIdPictureOk), LoadPngResource(instance, IDR_PNG_OK));
    SetControlPicture(GetDlgItem(window, kIdPictureNotOk), LoadPngResource(instance, IDR_PNG_NOK));
    if (gdiplus_.Started()) {
        LoadBannerResource(banner, instance, IDR_GIF_BANNER);
    }
    SetBannerClickAction(banner, [this] { form_.imADClick(); });

    tooltip_ =
        CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, instance, nullptr);
    if (tooltip_ != nullptr) {
        SendMessageA(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        SendMessageA(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(300));
    }
    AddHint(GetDlgItem(window, kIdServerName), "Display the name of the current monitored server");
    AddHint(GetDlgItem(window, kIdDidud),
            "Makes your phone ring a specified amount of time when a game ends");
    AddHint(GetDlgItem(window, kIdSkypeCaption), "Show the status of Skype");
    AddHint(GetDlgItem(window, kIdSkypeStatus), "Show the status of Skype");
    AddHint(GetDlgItem(window, kIdWatcherCaption), "Show the status of ZAF Watch");
    AddHint(GetDlgItem(window, kIdWatcherStatus), "Show the status of ZAF Watch");
    AddHint(GetDlgItem(window, kIdPictureOk), "ready");
    AddHint(GetDlgItem(window, kIdPictureNotOk), "not working");
}

void MainWindow::AddHint(HWND control, const char* text) {
    if (tooltip_ == nullptr || control == nullptr) {
        return;
    }
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_.get();
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<char*>(text); // copied by the tooltip control
    SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::BindModels() {
    HWND window = window_.get();
    const auto bindLabel = [window](TLabel& label, int id) {
        HWND control = GetDlgItem(window, id);
        label.Changed = [control, &label] { PushLabel(control, label); };
        PushLabel(control, label);
    };
    bindLabel(form_.lblserveuraddr, kIdServerAddr);
    bindLabel(form_.lblgamestate, kIdGameState);
    bindLabel(form_.lblskypecnx, kIdSkypeStatus);
    bindLabel(form_.lblzafwst, kIdWatcherStatus);
    bindLabel(form_.lblphonenumberst, kIdPhoneNumberWarning);

    const auto bindPicture = [window](TPicture& picture, int id) {
        HWND control = GetDlgItem(window, id);
        picture.Changed = [control, &picture] { PushPicture(control, picture); };
        PushPicture(control, picture);
    };
    bindPicture(form_.pngOK, kIdPictureOk);
    bindPicture(form_.pngNOK, kIdPictureNotOk);

    HWND check = GetDlgItem(window, kIdDidud);
    form_.cbDidud.Changed = [this, check] { PushCheckBox(check, form_.cbDidud); };
    PushCheckBox(check, form_.cbDidud);

    HWND edit = GetDlgItem(window, kIdServerName);
    const auto pushEdit = [this, edit] {
        const std::string& text = form_.edtServerName.Text();
        if (WindowText(edit) != text) {
            pushingText_ = true;
            SetWindowTextA(edit, text.c_str());
            pushingText_ = false;
        }
    };
    form_.edtServerName.Changed = pushEdit;
    pushEdit();

    const auto bindTimer = [this](TTimer& timer, UINT_PTR id) {
        timer.Changed = [this, &timer, id] { ArmTimer(timer, id); };
        ArmTimer(timer, id);
    };
    bindTimer(form_.tmrPingSkype, kTimerPingSkype);
    bindTimer(form_.tmrletRingPhone, kTimerRingPhone);
    bindTimer(form_.tmrDetectSvrStatusChange, kTimerDetectServerStatus);
    bindTimer(form_.tmrSafetyTimer, kTimerSafety);
    bound_ = true;
}

void MainWindow::UnbindModels() {
    if (!bound_) {
        return;
    }
    bound_ = false;
    for (ControlModel* model :
         {static_cast<ControlModel*>(&form_.lblserveuraddr),
          static_cast<ControlModel*>(&form_.lblgamestate),
          static_cast<ControlModel*>(&form_.lblskypecnx),
          static_cast<ControlModel*>(&form_.lblzafwst),
          static_cast<ControlModel*>(&form_.lblphonenumberst),
          static_cast<ControlModel*>(&form_.pngOK), static_cast<ControlModel*>(&form_.pngNOK),
          static_cast<ControlModel*>(&form_.cbDidud),
          static_cast<ControlModel*>(&form_.edtServerName),
          static_cast<ControlModel*>(&form_.tmrPingSkype),
          static_cast<ControlModel*>(&form_.tmrletRingPhone),
          static_cast<ControlModel*>(&form_.tmrDetectSvrStatusChange),
          static_cast<ControlModel*>(&form_.tmrSafetyTimer)}) {
        model->Changed = nullptr;
    }
    if (window_) {
        for (UINT_PTR id :
             {kTimerPingSkype, kTimerRingPhone, kTimerDetectServerStatus, kTimerSafety}) {
            KillTimer(window_.get(), id);
        }
    }
}

void MainWindow::ArmTimer(const TTimer& timer, UINT_PTR id) {
    // Every change starts the period afresh, as the model promises.
    KillTimer(window_.get(), id);
    if (timer.Running()) {
        const UINT interval =
            std::clamp<std::uint32_t>(timer.Interval(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        SetTimer(window_.get(), id, interval, nullptr);
    }
}

void MainWindow::OnCommand(int id, int code) {
    switch (id) {
    case kIdDidud:
        if (code == BN_CLICKED) {
            form_.cbDidud.SetChecked(!form_.cbDidud.Checked());
        }
        break;
    case kIdAbout:
        if (code == BN_CLICKED) {
            form_.btnAboutClick();
        }
        break;
    case kIdOptions:
        if (code == BN_CLICKED) {
            form_.btnOptionsClick();
        }
        break;
    case kIdClose:
        if (code == BN_CLICKED) {
            form_.btnCloseClick();
        }
        break;
    case kIdServerName:
        if (code == EN_CHANGE && !pushingText_) {
            form_.edtServerName.SetText(WindowText(GetDlgItem(window_.get(), kIdServerName)));
        }
        break;
    default:
        break;
    }
}

HBRUSH MainWindow::OnCtlColorStatic(HDC dc, HWND control) {
    const TLabel* label = nullptr;
    switch (GetDlgCtrlID(control)) {
    case kIdServerAddr:
        label = &form_.lblserveuraddr;
        break;
    case kIdGameState:
        label = &form_.lblgamestate;
        break;
    case kIdSkypeStatus:
        label = &form_.lblskypecnx;
        break;
    case kIdWatcherStatus:
        label = &form_.lblzafwst;
        break;
    case kIdPhoneNumberWarning:
        label = &form_.lblphonenumberst;
        break;
    default:
        break;
    }
    const bool red = label != nullptr && label->Colour() == TextColour::Red;
    SetTextColor(dc, red ? RGB(255, 0, 0) : GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

LRESULT MainWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(
            OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_TIMER:
        switch (wParam) {
        case kTimerPingSkype:
            form_.tmrPingSkype.Tick();
            return 0;
        case kTimerRingPhone:
            form_.tmrletRingPhone.Tick();
            return 0;
        case kTimerDetectServerStatus:
            form_.tmrDetectSvrStatusChange.Tick();
            return 0;
        case kTimerSafety:
            form_.tmrSafetyTimer.Tick();
            return 0;
        default:
            break;
        }
        break;
    case WM_SYSCOMMAND:
        // The program is minimised as a whole: its application window carries the taskbar
        // button and takes this window down with it.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            app_.Minimize();
            return 0;
        }
        break;
    case WM_CLOSE:
        form_.FormClose();
        UnbindModels();
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        UnbindModels();
        if (app_.MainForm == window) {
            app_.MainForm = nullptr;
        }
        window_.release(); // the window is gone; nothing is left to destroy
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace didud
