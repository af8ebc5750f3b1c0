/*
 * Builds one watcher window from a WatcherState and lets commands change it, printing every change
 * through the event log with a "w<number> " prefix from the second window on. The owner constructs
 * it, calls Create, and then uses the setters. Once the window is destroyed, window_ is empty and
 * Control returns null, so every setter prints "is absent" and fails instead of touching a dead
 * handle. On WM_NCDESTROY the owner hears of the closing through onClosed_, unless the destructor
 * has cleared it.
 */
#include "tools/watcher-sim/watcher_window.h"

#include "tools/simkit/event_log.h"

#include <array>

namespace watchersim {
namespace {

// This is a file-local id, so PrintState never reports it.
constexpr int kToggleId = 2001; // the hand-operated "End game" / "Start game" button
// These set the client area; Create widens them with AdjustWindowRectEx to get the outer window
// size for this style.
constexpr int kClientWidth = 400;
constexpr int kClientHeight = 196;
constexpr int kLabelX = 14;
constexpr int kLabelWidth = 108;
constexpr int kFieldX = 128;
constexpr int kFieldWidth = 258;
constexpr int kRowHeight = 24;

// This reads at most 511 characters plus the terminator, so longer text comes back cut short. A
// result of 0, whether from failure or empty text, yields an empty string.
std::string ReadText(HWND control) {
    std::array<char, 512> buffer{};
    const int n = GetWindowTextA(control, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Any id other than the four read controls, such as the toggle button, prints as "control".
const char* ControlName(int id) {
    switch (id) {
    case kAddressId:
        return "address";
    case kServerNameId:
        return "server name";
    case kGameStateId:
        return "game state";
    case kIndicatorId:
        return "game indicator";
    default:
        return "control";
    }
}

} // namespace

WatcherWindow::WatcherWindow(int number, HFONT font, std::function<void(int)> onClosed)
    : number_(number), font_(font), onClosed_(std::move(onClosed)) {}

WatcherWindow::~WatcherWindow() {
    // Clearing the callback before the reset means that a WM_NCDESTROY arriving during the reset
    // finds no callback to run.
    onClosed_ = nullptr; // the owner is going away too: no report while tearing down
    window_.reset();
}

bool WatcherWindow::Create(const WatcherState& state, int x, int y) {
    RECT frame{0, 0, kClientWidth, kClientHeight};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    simkit::WindowParams params;
    params.className = "ZafWatchSimWindow";
    params.title = state.title.c_str();
    params.style = style;
    params.x = x;
    params.y = y;
    params.width = frame.right - frame.left;
    params.height = frame.bottom - frame.top;
    // Passing *this is how the window's messages reach HandleMessage. If creation fails, no
    // children are made and the caller gets false.
    window_.reset(simkit::CreateHandlerWindow(params, *this));
    if (!window_) {
        return false;
    }

    const DWORD label = WS_CHILD | WS_VISIBLE | SS_RIGHT;
    const DWORD readOnlyEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;
    // Rows start at y 14, 48, 82 and 120, and the note sits at 164, inside the 196-pixel client
    // height. Labels are moved down 4 pixels, or 6 beside the 28-pixel buttons, so their text
    // lines up with the taller fields.
    int top = 14;
    AddChild("STATIC", "Server address:", label, -1, kLabelX, top + 4, kLabelWidth, 18);
    AddChild("EDIT", state.address.c_str(), readOnlyEdit | WS_BORDER, kAddressId, kFieldX, top,
             kFieldWidth, kRowHeight);
    top += 34;
    AddChild("STATIC", "Server name:", label, -1, kLabelX, top + 4, kLabelWidth, 18);
    AddChild("EDIT", state.serverName.c_str(), readOnlyEdit | WS_BORDER, kServerNameId, kFieldX,
             top, kFieldWidth, kRowHeight);
    top += 34;
    AddChild("STATIC", "Game state:", label, -1, kLabelX, top + 4, kLabelWidth, 18);
    AddChild("STATIC", state.gameState.c_str(),
             WS_CHILD | WS_VISIBLE | SS_LEFT | SS_SUNKEN | SS_CENTERIMAGE, kGameStateId, kFieldX,
             top, kFieldWidth, kRowHeight);
    top += 38;
    AddChild("STATIC", "Game indicator:", label, -1, kLabelX, top + 6, kLabelWidth, 18);
    AddChild("BUTTON", "Join game", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
             kIndicatorId, kFieldX, top, 124, 28);
    // The toggle starts with no caption; SyncToggleButton gives it one below.
    AddChild("BUTTON", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kToggleId,
             kFieldX + 134, top, 124, 28);
    top += 44;
    AddChild("STATIC", "Simulated watcher: type \"help\" in its console for the commands.",
             WS_CHILD | WS_VISIBLE | SS_LEFT | WS_DISABLED, -1, kLabelX, top, kClientWidth - 28,
             18);

    // This has to come before SyncToggleButton, which reads the indicator's enabled state to
    // choose the toggle's caption.
    EnableWindow(Control(kIndicatorId), state.indicatorEnabled ? TRUE : FALSE);
    SyncToggleButton();
    // The window is shown without taking focus, so it does not steal the console.
    ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_.get());
    return true;
}

void WatcherWindow::AddChild(const char* className, const char* text, DWORD style, int id, int x,
                             int y, int w, int h) {
    // The id travels in the HMENU slot so that GetDlgItem can find the child later. Labels share
    // -1 because they are never looked up.
    HWND child = CreateWindowExA(0, className, text, style, x, y, w, h, window_.get(),
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleA(nullptr), nullptr);
    // WM_SETFONT is sent with FALSE, so the control is not redrawn; without a font, the control
    // keeps its default.
    if (child != nullptr && font_ != nullptr) {
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
}

HWND WatcherWindow::Control(int id) const {
    return window_ ? GetDlgItem(window_.get(), id) : nullptr;
}

void WatcherWindow::Print(const std::string& text) const {
    std::string line;
    if (number_ != 1) {
        line.append("w").append(std::to_string(number_)).append(" ");
    }
    line.append(text);
    simkit::PrintEvent(line);
}

bool WatcherWindow::SetControlText(int id, const std::string& text) {
    HWND control = Control(id);
    if (control == nullptr) {
        Print(std::to_string(id) + " is absent");
        return false;
    }
    SetWindowTextA(control, text.c_str());
    Print(std::to_string(id) + " " + ControlName(id) + " \"" + simkit::Printable(text) + "\"");
    return true;
}

bool WatcherWindow::SetIndicator(bool enabled) {
    HWND control = Control(kIndicatorId);
    if (control == nullptr) {
        Print(std::to_string(kIndicatorId) + " is absent");
        return false;
    }
    EnableWindow(control, enabled ? TRUE : FALSE);
    SyncToggleButton();
    Print(std::to_string(kIndicatorId) + (enabled ? " enabled" : " disabled"));
    return true;
}

// Once the indicator is removed, the toggle is disabled. While the indicator is enabled, the
// toggle reads "End game"; otherwise it reads "Start game".
void WatcherWindow::SyncToggleButton() {
    HWND indicator = Control(kIndicatorId);
    HWND toggle = Control(kToggleId);
    if (toggle == nullptr) {
        return;
    }
    EnableWindow(toggle, indicator != nullptr ? TRUE : FALSE);
    const bool running = indicator != nullptr && IsWindowEnabled(indicator);
    SetWindowTextA(toggle, running ? "End game" : "Start game");
}

void WatcherWindow::SetTitle(const std::string& title) {
    if (!window_) {
        return;
    }
    SetWindowTextA(window_.get(), title.c_str());
    Print("title \"" + simkit::Printable(title) + "\"");
}

bool WatcherWindow::RemoveControl(int id) {
    HWND control = Control(id);
    if (control == nullptr) {
        Print(std::to_string(id) + " is absent");
        return false;
    }
    DestroyWindow(control);
    // Without this resync, the toggle would stay enabled with a caption that no longer matches any
    // indicator.
    if (id == kIndicatorId) {
        SyncToggleButton();
    }
    Print(std::to_string(id) + " removed");
    return true;
}

void WatcherWindow::Close() {
    // The rest of the cleanup happens in WM_NCDESTROY, which releases window_ and reports the
    // closing.
    if (window_) {
        DestroyWindow(window_.get());
    }
}

void WatcherWindow::PrintState() const {
    if (!window_) {
        Print("closed");
        return;
    }
    // The values are read live from the controls rather than from the starting state, so changes
    // made by commands or by the toggle button show up here.
    Print("window " + simkit::Hex(reinterpret_cast<UINT_PTR>(window_.get())) + " title \"" +
          simkit::Printable(ReadText(window_.get())) + "\"");
    for (const int id : {kAddressId, kServerNameId, kGameStateId}) {
        HWND control = Control(id);
        Print(std::to_string(id) + " " + ControlName(id) +
              (control ? " \"" + simkit::Printable(ReadText(control)) + "\"" : " absent"));
    }
    HWND indicator = Control(kIndicatorId);
    Print(std::to_string(kIndicatorId) + " " +
          (indicator ? (IsWindowEnabled(indicator) ? "enabled" : "disabled") : "absent"));
}

LRESULT WatcherWindow::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        // A click flips the indicator through SetIndicator, so it is printed the same way a
        // command would be. With no indicator, SetIndicator(false) just prints "is absent".
        if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kToggleId) {
            HWND indicator = Control(kIndicatorId);
            SetIndicator(indicator != nullptr && !IsWindowEnabled(indicator));
            return 0;
        }
        if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kIndicatorId) {
            Print(std::to_string(kIndicatorId) + " clicked");
            return 0;
        }
        break;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_NCDESTROY: {
        // This uses release instead of reset because reset would destroy the handle a second time.
        // The break lets DefWindowProcA still see the message.
        window_.release(); // the window system has destroyed it already
        Print("window closed");
        if (onClosed_) {
            onClosed_(number_);
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace watchersim
