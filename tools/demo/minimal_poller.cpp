// minimal-poller: the least a program can do for ZAF Didud's job, as the benchmark's yardstick.
// Every 500 ms it reads the watcher's window as ZAF Didud does (every top-level window's title,
// then the four controls of the first "ZAF Watch (" window); it attaches to Skype over the same
// two registered messages and, every 2 s, sends "PING" as copy data. It has no window to show,
// no pictures and no logic. Prints "ready", then "attached" once Skype accepted it; runs until
// it is ended.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kPingTimer = 2;
constexpr UINT kPollMs = 500;
constexpr UINT kPingMs = 2000;
constexpr UINT kSendTimeoutMs = 3000;
constexpr const char* kWatcherPrefix = "ZAF Watch (";
constexpr int kWatcherControls[] = {1037, 1027, 1015};
constexpr int kWatcherIndicator = 1010;

struct Poller {
    UINT attachMessage = 0;
    UINT discoverMessage = 0;
    HWND self = nullptr;
    HWND skype = nullptr;
    unsigned long long polls = 0; // what was read goes nowhere; this keeps the reads honest
};

Poller* PollerOf(HWND window) {
    return reinterpret_cast<Poller*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

BOOL CALLBACK ReadWatcher(HWND window, LPARAM context) {
    char title[255] = {};
    if (GetWindowTextA(window, title, sizeof title) <= 0 ||
        std::strncmp(title, kWatcherPrefix, std::strlen(kWatcherPrefix)) != 0) {
        return TRUE;
    }
    auto& poller = *reinterpret_cast<Poller*>(context);
    for (const int id : kWatcherControls) {
        HWND control = GetDlgItem(window, id);
        if (control == nullptr) {
            return TRUE;
        }
        char text[256] = {};
        DWORD_PTR copied = 0;
        SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG | SMTO_BLOCK, 100, &copied);
        poller.polls += copied;
    }
    HWND indicator = GetDlgItem(window, kWatcherIndicator);
    poller.polls += indicator != nullptr && IsWindowEnabled(indicator) ? 1 : 0;
    return FALSE;
}

void Send(const Poller& poller, const char* text) {
    COPYDATASTRUCT data{0, static_cast<DWORD>(std::strlen(text) + 1), const_cast<char*>(text)};
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(poller.skype, WM_COPYDATA, reinterpret_cast<WPARAM>(poller.self),
                        reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_NORMAL,
                        kSendTimeoutMs, &answer);
}

LRESULT CALLBACK PollerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    Poller* poller = PollerOf(window);
    if (poller == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    if (message == WM_TIMER && wParam == kPollTimer) {
        EnumWindows(&ReadWatcher, reinterpret_cast<LPARAM>(poller));
        return 0;
    }
    if (message == WM_TIMER && wParam == kPingTimer) {
        if (poller->skype != nullptr) {
            Send(*poller, "PING");
        }
        return 0;
    }
    if (message == WM_COPYDATA) {
        return reinterpret_cast<HWND>(wParam) == poller->skype ? 1 : 0;
    }
    if (message == poller->attachMessage && poller->attachMessage != 0) {
        if (lParam == 0) { // attach success: the sender is Skype's window
            poller->skype = reinterpret_cast<HWND>(wParam);
            Send(*poller, "NAME Application");
            Send(*poller, "PROTOCOL 4");
            std::printf("attached\n");
            std::fflush(stdout);
        }
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int main() {
    Poller poller;
    poller.attachMessage = RegisterWindowMessageA("SkypeControlAPIAttach");
    poller.discoverMessage = RegisterWindowMessageA("SkypeControlAPIDiscover");
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PollerProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "MinimalPoller";
    if (RegisterClassExA(&windowClass) == 0) {
        return 1;
    }
    // A hidden top-level window, as ZAF Didud's application window: Skype answers it.
    poller.self = CreateWindowExA(0, windowClass.lpszClassName, "minimal poller", WS_OVERLAPPED, 0,
                                  0, 0, 0, nullptr, nullptr, instance, &poller);
    if (poller.self == nullptr) {
        return 1;
    }
    SetTimer(poller.self, kPollTimer, kPollMs, nullptr);
    SetTimer(poller.self, kPingTimer, kPingMs, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(HWND_BROADCAST, poller.discoverMessage,
                        reinterpret_cast<WPARAM>(poller.self), 0, SMTO_ABORTIFHUNG | SMTO_NORMAL,
                        kSendTimeoutMs, &ignored);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
    }
    return 0;
}
