// Shows the main window (over fakes) in a few states and the about dialog, and saves each as a
// BMP screenshot: ui-preview <output folder>. Used to look at the layout at several DPIs.

#include "app/win32/ui/about_dialog.h"
#include "tools/drive/drive.h"
#include "tests/ui/ui_harness.h"
#include "tools/drive/wait.h"

#include <cstdio>
#include <string>

using namespace didud;
using namespace didud::test;

namespace {

// This window property carries a pointer to the screenshot path from OnShown to the timer
// callback, because a timer procedure receives only the window, the message, the id and the time.
constexpr const char* kShotPathProperty = "DidudShotPath";

// Kills its own timer first, so it runs only once inside the modal loop. It then saves the dialog
// if the path property is set and removes the property before ending the dialog with IDOK.
void CALLBACK ShootDialog(HWND dialog, UINT, UINT_PTR id, DWORD) {
    KillTimer(dialog, id);
    const auto* path = static_cast<const std::string*>(GetPropA(dialog, kShotPathProperty));
    if (path != nullptr) {
        std::printf("%s: %s\n", path->c_str(),
                    drive::SaveWindowBmp(dialog, *path) ? "saved" : "FAILED");
    }
    RemovePropA(dialog, kShotPathProperty);
    EndDialog(dialog, IDOK);
}

bool Shoot(HWND window, const std::string& path) {
    // The window is brought forward and repainted synchronously with all its children, so the
    // pumping after it only has to let the banner advance.
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // Let the banner run a few frames and everything paint.
    drive::PumpFor(700);
    const bool saved = drive::SaveWindowBmp(window, path);
    std::printf("%s: %s\n", path.c_str(), saved ? "saved" : "FAILED");
    return saved;
}

void ShowWatched(MainWindowHarness& h, bool skypeAlive) {
    // The timers are stopped so their ticks cannot overwrite the shown state. One manual poll tick
    // reads the fake watcher window, and RefreshStatus then runs with the chosen flag.
    h.form.tmrDetectSvrStatusChange.SetEnabled(false);
    h.form.tmrPingSkype.SetEnabled(false);
    h.desktop.windows = {WatcherShowing("192.168.100.200:27960", "Friday night capture the flag",
                                        "Playing - 12 players, map: Longest Yard")};
    h.form.FSkypeAlive = skypeAlive;
    h.form.tmrDetectSvrStatusChange.Tick();
    h.form.RefreshStatus();
}

} // namespace

int main(int argc, char** argv) {
    // With no argument, the files go to the current directory. With one, a backslash is appended
    // to form the path prefix.
    const std::string folder = argc > 1 ? std::string(argv[1]) + "\\" : std::string();
    // Counts screenshots that failed to save and becomes the exit code, so 0 means every save
    // succeeded.
    int failures = 0;
    {
        MainWindowHarness h;
        if (!h.Start()) {
            std::printf("main window: not created\n");
            return 1;
        }
        NONCLIENTMETRICSA metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        std::printf("dpi %d, message font %s %ld\n", h.window.Dpi(),
                    metrics.lfMessageFont.lfFaceName, metrics.lfMessageFont.lfHeight);
        ShowWatched(h, true);
        h.form.cbDidud.SetChecked(true);
        failures += Shoot(h.window.Handle(), folder + "main-ready.bmp") ? 0 : 1;
    }
    {
        // An empty phone number means no PhoneNumber value is written to the fake registry.
        // Start's result is not checked here.
        MainWindowHarness h("");
        h.Start();
        failures += Shoot(h.window.Handle(), folder + "main-start.bmp") ? 0 : 1;
        ShowWatched(h, false);
        failures += Shoot(h.window.Handle(), folder + "main-warning.bmp") ? 0 : 1;
        // The SIP line not reachable, with the longest reason it gives, beside the warning.
        h.form.lblskypecaption.SetText("SIP :");
        h.form.lblskypecnx.SetText("not reachable: certificate is for another name");
        failures += Shoot(h.window.Handle(), folder + "main-sip-reason.bmp") ? 0 : 1;
    }
    {
        const std::string path = folder + "about.bmp";
        Tfrm_about about(GetModuleHandleA(nullptr), [](HWND, const std::string&) {});
        about.OnShown = [&path](HWND dialog) {
            // SetPropA takes a non-const handle, so const is cast away. path stays alive until
            // ShowModal has returned.
            SetPropA(dialog, kShotPathProperty, const_cast<std::string*>(&path));
            SetTimer(dialog, 1, 700, &ShootDialog);
        };
        about.ShowModal(nullptr);
    }
    return failures;
}
