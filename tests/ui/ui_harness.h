#pragma once
// The real main window over a TForm1 whose surroundings are fakes: registry, log, Skype
// transport, tray icon, host and desktop windows. Shared by the Wine tests and the preview.

#include "app/main_form.h"
#include "app/win32/ui/main_window.h"
#include "desktop/win32/application_window.h"
#include "tests/app/fake_log.h"
#include "tests/app/fake_registry.h"
#include "tests/skype/fake_skype_transport.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace didud::test {

class FakeTrayIcon : public TrayIconPort {
public:
    std::string hint;
    int imageIndex = 0;
    bool enabled = false;
    bool minimizeToTray = false;
    int showIconCalls = 0;
    int hideIconCalls = 0;
    int showApplicationCalls = 0;

    const std::string& Hint() const override { return hint; }
    void SetHint(const std::string& text) override { hint = text; }
    int ImageIndex() const override { return imageIndex; }
    void SetImageIndex(int index) override { imageIndex = index; }
    void SetEnabled(bool on) override { enabled = on; }
    void SetMinimizeToTray(bool on) override { minimizeToTray = on; }
    void ShowIcon() override { ++showIconCalls; }
    void HideIcon() override { ++hideIconCalls; }
    void ShowApplication() override { ++showApplicationCalls; }
};

// Records what the form asks of its surroundings; showing the window is passed on.
class RecordingHost : public MainFormHost {
public:
    std::function<void()> onShowMainWindow;
    std::function<void()> onCloseMainWindow;
    int minimizeCalls = 0;
    int optionsCalls = 0;
    int aboutCalls = 0;
    std::vector<std::string> openedPages;

    void ShowMainWindow() override {
        if (onShowMainWindow) {
            onShowMainWindow();
        }
    }
    void MinimizeApplication() override { ++minimizeCalls; }
    void CloseMainWindow() override {
        if (onCloseMainWindow) {
            onCloseMainWindow();
        }
    }
    bool ShowOptionsModal() override {
        ++optionsCalls;
        return false;
    }
    void ShowAboutModal() override { ++aboutCalls; }
    void OpenWebPage(const std::string& address) override { openedPages.push_back(address); }
    void ShowErrorBox(const std::string&) override {}
    std::string ExecutablePath() const override { return "C:\\didud\\didud.exe"; }
    std::string ExecutableDirectory() const override { return "C:\\didud\\"; }
};

// A desktop holding at most one watcher window, changed by the test at will.
class FakeWatcherWindow : public TopLevelWindow {
public:
    std::string title = "ZAF Watch (1.0)";
    std::map<int, std::string> texts;
    bool indicatorEnabled = true;

    std::string Title() const override { return title; }
    bool HasControl(int id) const override {
        return texts.contains(id) || id == GameIndicatorControlId;
    }
    std::string ControlText(int id) const override {
        const auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    std::optional<bool> ControlEnabled(int id) const override {
        if (id == GameIndicatorControlId) {
            return indicatorEnabled;
        }
        return texts.contains(id) ? std::optional<bool>(true) : std::nullopt;
    }
};

class FakeDesktop : public WindowSource {
public:
    std::optional<FakeWatcherWindow> watcher;
    void EnumerateTopLevel(const std::function<bool(const TopLevelWindow&)>& visit) override {
        if (watcher) {
            visit(*watcher);
        }
    }
};

// Runs the message loop until `done` holds or the deadline passes; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam)); // leave it for the test to see
                return done();
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Everything the main window needs, built in order; FormCreate runs like at program start.
struct MainWindowHarness {
    TSettings settings;
    MemoryLogFile logFile;
    FixedClock clock;
    DebugLog log{logFile, clock};
    FakeRegistry registry;
    testing::FakeSkypeTransport skype;
    FakeTrayIcon tray;
    RecordingHost host;
    FakeDesktop desktop;
    TForm1 form{TForm1::Services{settings, log, registry,
                                 [] { return std::unique_ptr<RegistryAccess>(); }, skype, tray,
                                 host, desktop}};
    ApplicationWindow app{GetModuleHandleA(nullptr), "ZAF Didud "};
    MainWindow window{app, form};

    explicit MainWindowHarness(const std::string& phoneNumber = "33 6 12 34 56 78") {
        if (!phoneNumber.empty()) {
            registry.keys[SettingsKey]["PhoneNumber"] = phoneNumber;
        }
        host.onShowMainWindow = [this] { window.Show(); };
        host.onCloseMainWindow = [this] { window.Close(); };
    }

    bool Start() {
        if (!window.Create()) {
            return false;
        }
        form.FormCreate();
        return true;
    }

    HWND Control(int id) const { return GetDlgItem(window.Handle(), id); }
};

inline std::string TextOf(HWND window) {
    char buffer[512] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

} // namespace didud::test
