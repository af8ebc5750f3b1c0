#include "app/win32/program.h"

#include "app/main_form.h"
#include "app/options_form.h"
#include "app/win32/dpapi_password_protector.h"
#include "app/win32/options/options_dialog.h"
#include "app/win32/phone_lines.h"
#include "app/win32/tray_adapters.h"
#include "app/win32/ui/about_dialog.h"
#include "app/win32/ui/main_window.h"
#include "app/win32/win32_host.h"
#include "app/win32/win32_log_file.h"
#include "app/win32/win32_registry.h"
#include "app/win32/window_probe.h"
#include "desktop/win32/application_window.h"
#include "desktop/win32/image_list.h"
#include "desktop/win32/one_instance.h"
#include "desktop/win32/popup_menu.h"
#include "desktop/win32/tray_icon.h"
#include "desktop/win32/win32_error.h"
#include "resources/resource_ids.h"
#include "skype/win32/win32_skype_transport.h"

#include <memory>
#include <string>
#include <string_view>

namespace didud {

namespace {

constexpr const char* kApplicationTitle = "ZAF Didud ";

// A failure that stops the program before it could run. No log is open yet: a box says why.
int StopAtStart(std::string_view what, DWORD error) {
    const std::string text = "ZAF Didud cannot start: " + FailureText(what, error) + ".";
    MessageBoxA(nullptr, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
    return 1;
}

bool AskYesNo(HWND owner, const std::string& caption, const std::string& text) {
    return MessageBoxA(owner, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

} // namespace

int RunProgram(HINSTANCE instance) {
    // The application object: its window carries the title, the taskbar button and Skype's
    // messages.
    ApplicationWindow app(instance, kApplicationTitle);
    if (app.Handle() == nullptr) {
        return StopAtStart("Creating the application window", GetLastError());
    }

    // What the main window is made of.
    TSettings settings;
    Win32Registry settingsRegistry;
    DpapiPasswordProtector passwords;
    Win32LogFile logFile;
    Win32LocalClock logClock;
    DebugLog log(logFile, logClock);
    // Failed Win32 calls are told in the debug log, when it is on.
    const ErrorReport errors([&log] { return log.LogActive; },
                             [&log](std::string_view line) { log.WriteLog(line); });
    Win32SkypeTransport skypeTransport(app);
    // The Skype link is made on the phone lines' transport; the line in use is chosen once the
    // single-instance guard has spoken (below), before the link attaches.
    PhoneLines lines(instance, skypeTransport, errors);
    lines.OnLog = [&log](const std::string& line) {
        if (log.LogActive) {
            log.WriteLog(line);
        }
    };
    TTrayIcon trayIcon(app);
    trayIcon.Errors = errors;
    TrayIconAdapter trayIconPort(trayIcon);
    TImageList smallIcons;
    TPopupMenu trayMenu;
    Win32Host host(app);
    Win32WindowSource desktopWindows;
    TForm1 form(TForm1::Services{
        settings, log, settingsRegistry,
        []() -> std::unique_ptr<RegistryAccess> { return std::make_unique<Win32Registry>(); },
        lines.Transport(), trayIconPort, host, desktopWindows, &passwords,
        [&lines] { return lines.Status(); }, [&lines] { return lines.StatusReason(); }});

    // The main window, with its stored properties: the tray icon's pictures, menu and owner.
    MainWindow mainWindow(app, form);
    if (!mainWindow.Create()) {
        return StopAtStart("Creating the main window", GetLastError());
    }
    smallIcons.LoadFromResources(instance,
                                 {IDI_TRAY_READY, IDI_TRAY_ALERT_SET, IDI_TRAY_NOT_WORKING});
    AddMenuItemFor(trayMenu, form.mnuRestore);
    trayMenu.AddSeparator();
    AddMenuItemFor(trayMenu, form.mnuToggleDidud);
    trayIcon.SetOwner(mainWindow.Handle());
    trayIcon.SetImageList(&smallIcons);
    trayIcon.SetPopupMenu(&trayMenu);
    trayIcon.SetMinimizeToTray(true);

    host.showMainWindow = [&mainWindow] { mainWindow.Show(); };
    host.closeMainWindow = [&mainWindow] { mainWindow.Close(); };
    bool secondCopy = false;
    host.showOptionsModal = [&] {
        const bool ok =
            ShowOptionsDialog(mainWindow.Handle(), settings, settingsRegistry, &passwords, &lines);
        // Another line (or another SIP account) takes over at once; a second copy, on its way
        // out, never starts one.
        if (ok && !secondCopy && lines.Apply(settings)) {
            form.SkypeControl1.Attach(4);
        }
        return ok;
    };
    host.showAboutModal = [&mainWindow] { ShowAboutDialog(mainWindow.Handle()); };

    // End of loading: a second copy brings the first forward and asks to quit; start-up
    // still runs to its end, and the message loop then ends at once.
    InstanceMutexes instanceMutexes;
    TOneInstance oneInstance(app, instanceMutexes);
    oneInstance.Identifier = "varedazo";
    secondCopy = oneInstance.CheckInstance();

    // The line in use is chosen from the stored settings before the Skype link attaches; the
    // main window's start-up reads them again as it always did. A second copy starts no line:
    // it would register the account beside the first copy's line, and un-register it on leaving.
    if (!secondCopy) {
        Win32Registry stored;
        TSettings atStart;
        DebugLog unused(logFile, logClock);
        if (stored.OpenKey(SettingsKey, false)) {
            LoadSettings(atStart, stored, unused, &passwords);
        }
        lines.Apply(atStart);
    }

    form.FormCreate();

    // The options dialog's creation: a stored number that cannot be dialled is asked for.
    TStartupPhoneCheck startupCheck;
    if (startupCheck.Run(settings,
                         [&mainWindow](const std::string& caption, const std::string& text) {
                             return AskYesNo(mainWindow.Handle(), caption, text);
                         })) {
        form.btnOptionsClick();
    }

    // Started minimised to the tray: the message loop does not show the main window.
    if (settings.StartMinimized && settings.UseTrayIcon) {
        app.ShowMainForm = false;
    }

    // The message loop's start shows the main window while the flag is set. It was cleared for
    // a start minimised to the tray (the settings as they stand after the start-up question) and
    // in a second copy. A window already shown, or one taken down with the minimised
    // application, is left as it is.
    if (app.ShowMainForm && !IsWindowVisible(mainWindow.Handle()) && !IsIconic(app.Handle())) {
        host.ShowMainWindow();
    }

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!mainWindow.PreTranslateMessage(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // A SIP line hangs up and unregisters before the program goes.
    lines.Shutdown();
    return static_cast<int>(msg.wParam);
}

} // namespace didud
