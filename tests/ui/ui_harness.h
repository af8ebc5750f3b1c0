#pragma once
// The real main window over a TForm1 whose surroundings are fakes: registry, log, Skype
// transport, tray icon, host and desktop windows. Shared by the Wine tests and the preview.

#include "app/main_form.h"
#include "app/win32/ui/main_window.h"
#include "desktop/win32/application_window.h"
#include "tests/app/fake_desktop.h"
#include "tests/app/fake_log.h"
#include "tests/app/fake_registry.h"
#include "tests/skype/fake_skype_transport.h"

#include <windows.h>

#include <string>

namespace didud::test {

// Everything the main window needs, built in order; FormCreate runs like at program start.
struct MainWindowHarness {
    TSettings settings;
    MemoryLogFile logFile;
    FixedClock clock;
    DebugLog log{logFile, clock};
    FakeRegistry registry;
    testing::FakeSkypeTransport skype;
    FakeTray tray;
    FakeHost host;
    FakeWindows desktop;
    TForm1 form{TForm1::Services{settings,
                                 log,
                                 registry,
                                 [] { return std::unique_ptr<RegistryAccess>(); },
                                 skype,
                                 tray,
                                 host,
                                 desktop,
                                 nullptr,
                                 {},
                                 {}}};
    ApplicationWindow app{GetModuleHandleA(nullptr), "ZAF Didud "};
    MainWindow window{app, form};

    explicit MainWindowHarness(const std::string& phoneNumber = "33 6 12 34 56 78") {
        if (!phoneNumber.empty()) {
            registry.keys[SettingsKey]["PhoneNumber"] = phoneNumber;
        }
        host.onShow = [this] { window.Show(); };
        host.onClose = [this] { window.Close(); };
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

// A watcher window showing these three texts, its indicator enabled.
inline FakeWindow WatcherShowing(const std::string& address, const std::string& serverName,
                                 const std::string& gameState) {
    FakeWindow watcher;
    watcher.title = "ZAF Watch (1.0)";
    watcher.controls = {{AddressControlId, address},
                        {ServerNameControlId, serverName},
                        {GameStateControlId, gameState}};
    return watcher;
}

inline std::string TextOf(HWND window) {
    char buffer[512] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

} // namespace didud::test
