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
constexpr DWORD kStatusLabel = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOTIFY | SS_NOPREFIX;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

constexpr RECT Box(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

// Every control of the window, one row each: where it sits at 96 dots per inch, the model it
// shows or the handler its click runs, its hint and its picture. The groups come before what
// they hold, so the controls follow them in the tab order and paint over them.
struct ChildControl {
    int id;
    const char* className;
    const char* text;
    DWORD style;
    RECT at96;
    BoundModel<TForm1> model{};
    const char* hint = nullptr;
    int picture = 0; // the picture resource of a picture control
};

const ChildControl kControls[] = {
    {IDC_MAIN_SERVER_INFOS_GROUP, WC_BUTTONA, "ZAFWatched Server Infos", kGroup,
     Box(4, 2, 151, 119)},
    // Not a tab stop: the watcher poll owns its text.
    {IDC_MAIN_SERVER_NAME, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
     Box(12, 18, 135, 20), &TForm1::edtServerName,
     "Display the name of the current monitored server"},
    // Captions above their values: an address or a game state needs the whole width.
    {IDC_MAIN_ADDR_CAPTION, WC_STATICA, "Addr:", kLabel, Box(12, 42, 135, 13)},
    {IDC_MAIN_SERVER_ADDR, WC_STATICA, "",
     WS_CHILD | WS_VISIBLE | SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX, Box(12, 55, 139, 13),
     &TForm1::lblserveuraddr},
    {IDC_MAIN_GAME_STATE_CAPTION, WC_STATICA, "Status:", kLabel, Box(12, 72, 135, 13)},
    {IDC_MAIN_GAME_STATE, WC_STATICA, "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
     Box(12, 85, 135, 30), &TForm1::lblgamestate},

    {IDC_MAIN_ACTION_GROUP, WC_BUTTONA, "Action", kGroup, Box(158, 2, 118, 119)},
    {IDC_MAIN_DIDUD, WC_BUTTONA, "Didud when this game ends",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX | BS_MULTILINE, Box(164, 16, 108, 30),
     &TForm1::cbDidud, "Makes your phone ring a specified amount of time when a game ends"},
    {IDC_MAIN_ABOUT, WC_BUTTONA, "About", kButton, Box(168, 50, 94, 20), &TForm1::btnAboutClick},
    {IDC_MAIN_OPTIONS, WC_BUTTONA, "Options", kButton, Box(168, 72, 94, 20),
     &TForm1::btnOptionsClick},
    {IDC_MAIN_CLOSE, WC_BUTTONA, "Close", kButton, Box(168, 94, 94, 20), &TForm1::btnCloseClick},

    {IDC_MAIN_STATUS_GROUP, WC_BUTTONA, "Status", kGroup, Box(279, 2, 156, 119)},
    {IDC_MAIN_SKYPE_CAPTION, WC_STATICA, "Skype :", kLabel, Box(287, 15, 42, 13),
     &TForm1::lblskypecaption, "Show the status of Skype"},
    // Three lines: a line that is not reachable says why ("not reachable: connection refused").
    {IDC_MAIN_SKYPE_STATUS, WC_STATICA, "", kStatusLabel, Box(331, 15, 102, 39),
     &TForm1::lblskypecnx, "Show the status of Skype"},
    {IDC_MAIN_WATCHER_CAPTION, WC_STATICA, "ZAFW :", kLabel, Box(327, 55, 42, 13), kNoModel,
     "Show the status of ZAF Watch"},
    {IDC_MAIN_WATCHER_STATUS, WC_STATICA, "", kLabel, Box(371, 55, 62, 13), &TForm1::lblzafwst,
     "Show the status of ZAF Watch"},
    {IDC_MAIN_PICTURE_OK, PictureControlClass, "", WS_CHILD, Box(291, 29, 32, 32), &TForm1::pngOK,
     "ready", IDR_PNG_OK},
    {IDC_MAIN_PICTURE_NOT_OK, PictureControlClass, "", WS_CHILD, Box(291, 29, 32, 32),
     &TForm1::pngNOK, "not working", IDR_PNG_NOK},
    {IDC_MAIN_PHONE_WARNING, WC_STATICA, "", kWrappedLabel, Box(287, 68, 146, 52),
     &TForm1::lblphonenumberst},

    {IDC_MAIN_MESSAGES_GROUP, WC_BUTTONA, "Messages", kGroup, Box(4, 123, 431, 58)},
    // The banner reports a click as a button does.
    {IDC_MAIN_BANNER, BannerControlClass, "", WS_CHILD | WS_VISIBLE, Box(15, 139, 409, 38),
     &TForm1::imADClick},
};

// The window's timers, one row each: the timer id and its model.
struct WindowTimer {
    UINT_PTR id;
    TTimer TForm1::*timer;
};

constexpr WindowTimer kTimers[] = {
    {1, &TForm1::tmrPingSkype},
    {2, &TForm1::tmrletRingPhone},
    {3, &TForm1::tmrDetectSvrStatusChange},
    {4, &TForm1::tmrSafetyTimer},
};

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
    BindTimers();
    // The banner animates only while it can be seen: it hears when this window or the
    // application window (minimised for the whole program) changes state.
    visibilityHook_ = app_.HookMainWindow([this](UINT message, WPARAM, LPARAM, LRESULT&) {
        if (message == WM_WINDOWPOSCHANGED && window_) {
            UpdateBannerAnimation(GetDlgItem(window_.get(), IDC_MAIN_BANNER));
        }
        return false;
    });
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
    HINSTANCE instance = app_.Instance();
    HWND window = window_.get();
    tooltip_ =
        CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, instance, nullptr);
    if (tooltip_ != nullptr) {
        SendMessageA(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        SendMessageA(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(300));
    }
    for (const ChildControl& row : kControls) {
        HWND control = CreateChild(row.className, row.text, row.style, row.id, row.at96);
        if (row.picture != 0) {
            SetControlPicture(control, LoadPictureResource(instance, row.picture));
        }
        controls_.Bind(window, {row.id, row.model, row.hint});
    }
    if (tooltip_ != nullptr) {
        controls_.AddHints(tooltip_);
    }
    LoadBannerResource(GetDlgItem(window, IDC_MAIN_BANNER), instance, IDR_GIF_BANNER);
}

void MainWindow::BindTimers() {
    for (const WindowTimer& row : kTimers) {
        TTimer& timer = form_.*row.timer;
        timer.Changed = [this, &timer, id = row.id] { ArmTimer(timer, id); };
        ArmTimer(timer, row.id);
    }
    timersBound_ = true;
}

void MainWindow::UnbindModels() {
    controls_.Unbind();
    if (visibilityHook_ != 0) {
        app_.UnhookMainWindow(visibilityHook_);
        visibilityHook_ = 0;
    }
    if (!timersBound_) {
        return;
    }
    timersBound_ = false;
    for (const WindowTimer& row : kTimers) {
        (form_.*row.timer).Changed = nullptr;
        if (window_) {
            KillTimer(window_.get(), row.id);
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

HBRUSH MainWindow::OnCtlColorStatic(HDC dc, HWND control) {
    const TLabel* label = controls_.LabelOf(control);
    const bool red = label != nullptr && label->Colour() == TextColour::Red;
    SetTextColor(dc, red ? RGB(255, 0, 0) : GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

LRESULT MainWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        controls_.Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(
            OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_TIMER:
        for (const WindowTimer& row : kTimers) {
            if (row.id == wParam) {
                (form_.*row.timer).Tick();
                return 0;
            }
        }
        break;
    case WM_WINDOWPOSCHANGED:
        UpdateBannerAnimation(GetDlgItem(window, IDC_MAIN_BANNER));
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
