#pragma once
// The main window's logic: its controls as models, the alert's runtime state, the watcher
// poll, the call controller, the status display and the start-up and shutdown steps.

#include "app/controls.h"
#include "app/debug_log.h"
#include "app/main_form_host.h"
#include "app/phone_line_status.h"
#include "app/registry_access.h"
#include "app/settings.h"
#include "app/watcher_probe.h"
#include "didud_version.h"
#include "skype/skype_control.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace didud {

inline constexpr const char* ProgramVersion = DIDUD_VERSION_TEXT;
inline constexpr const char* MainCaption = "ZAF Didud - " DIDUD_VERSION_TEXT;
inline constexpr const char* PleaseStartWatcher = "< Please start ZAF Watch >";
inline constexpr const char* BannerAddress = "https://zafdidud.example.org/";
inline constexpr const char* HelpAddress = "https://zafdidud.example.org/help/";
inline constexpr const char* WatcherPageAddress = "https://zafdidud.example.org/zaf-watch/";

enum class TrayState { Ready = 0, AlertSet = 1, NotWorking = 2 };

class TForm1 {
public:
    struct Services {
        TSettings& Settings;
        DebugLog& Log;
        RegistryAccess& SettingsRegistry;
        std::function<std::unique_ptr<RegistryAccess>()> NewRegistryAccess; // for the Run key
        SkypeTransport& Skype;
        TrayIconPort& TrayIcon;
        MainFormHost& Host;
        WindowSource& Windows;
        // Opens the sealed SIP password; none: the password is neither read nor written.
        const PasswordProtector* Passwords = nullptr;
        // The SIP line's state while the program talks through it; nothing (or no function)
        // while it talks through Skype.
        std::function<std::optional<SipLineState>()> SipLineStatus;
        // Why the SIP line is not reachable, when it knows (see SipLine::StateReason).
        std::function<std::string()> SipLineReason;
    };

    explicit TForm1(const Services& services);
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Controls ("ZAFWatched Server Infos", "Action", "Status").
    TEdit edtServerName;
    TLabel lblserveuraddr{"lblserveuraddr"};
    TLabel lblgamestate{"lblgamestate"};
    TCheckBox cbDidud;
    TLabel lblskypecaption{SkypeLineCaption}; // names the phone line in use
    TLabel lblskypecnx{"lblskypecnx"};
    TLabel lblzafwst{"lblzafwst"};
    TLabel lblphonenumberst{
        "You need to specify a valid gsm number. To do so click on the Option button.", false};
    TPicture pngOK{true};
    TPicture pngNOK{false};

    // Timers.
    TTimer tmrPingSkype{2000, true};
    TTimer tmrletRingPhone{2000, false};
    TTimer tmrDetectSvrStatusChange{500, true};
    TTimer tmrSafetyTimer{30000, false};

    // Tray menu "Restore", "-", "Toggle Didud".
    TMenuItem mnuRestore{"Restore"};
    TMenuItem mnuToggleDidud{"Toggle Didud"};

    TSkypeControl SkypeControl1;

    // Runtime state of the alert.
    bool FPongReceived = false;
    bool FSkypeAlive = false;
    std::int32_t FDidudCallId = 0;
    bool RingWaitStarted = false;
    bool DidudFired = false;
    bool WasDisabled = false;
    WatcherSnapshot Watched;
    // Polls in a row at which the watcher's window did not answer in time.
    int UnansweredPolls = 0;

    // Start-up (the window's creation handler) and shutdown (its close handler).
    void FormCreate();
    void FormClose();

    // Settings that act on the window: ring time, tray icon, tray menu default.
    void ApplySettings();
    void RefreshTrayState();
    void RefreshStatus();
    TrayState CurrentTrayState() const;

    // User actions.
    void btnCloseClick();
    void btnOptionsClick();
    void btnAboutClick();
    void imADClick();
    void ToggleDidudClick();
    void RestoreClick();
    // The follow-up after the options were accepted.
    void OptionsAccepted();

    // Timer and Skype event handlers.
    void tmrDetectSvrStatusChangeTimer();
    void tmrPingSkypeTimer();
    void tmrletRingPhoneTimer();
    void tmrSafetyTimerTimer();
    void SkypeControl1Pong();
    void SkypeControl1CallInfo(std::int32_t CallId, TSkypeCallProperty CallProperty,
                               const std::string& Value);

private:
    void cbDidudClick();
    void RefreshSipStatus(SipLineState state);
    void EndAlertCall();
    void Log(std::string_view message);
    bool Logging() const { return services_.Log.LogActive; }

    Services services_;
};

} // namespace didud
