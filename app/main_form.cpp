/*
 * Holds the main window's start-up, display and user-action logic. The constructor binds each
 * control, timer and Skype event to its handler. FormCreate then loads and applies the settings,
 * shows the window or the tray icon, opens the log, attaches to Skype and resets the runtime
 * state. RefreshTrayState and RefreshStatus derive the tray icon, the hint and the status labels
 * from FSkypeAlive, the watcher's address and AlertTargetSet, and touch a control only when its
 * value changes. The click handlers arm or disarm the alert through cbDidud and pass accepted
 * options on to the tray, the ring timer and autostart.
 */
#include "app/main_form.h"

#include "app/alert_target.h"

namespace didud {

namespace {

constexpr const char* kHyphenLine = "------------------------------------------------";

// NotWorking breaks out of the switch, so it and any value outside the enum get the not-working
// hint.
const char* TrayHint(TrayState state) {
    switch (state) {
    case TrayState::Ready:
        return "ZAF Didud - ready";
    case TrayState::AlertSet:
        return "ZAF Didud - alert set";
    case TrayState::NotWorking:
        break;
    }
    return "ZAF Didud - not working";
}

} // namespace

// The handlers capture this; copying is deleted, which also leaves TForm1 without an implicit
// move, so the pointer they hold stays the object's own.
TForm1::TForm1(const Services& services) : SkypeControl1(services.Skype), services_(services) {
    // As designed: the warning is red, and the alert cannot be armed before start-up has run
    // (a click while Skype is being discovered would otherwise arm a box about to be reset).
    lblphonenumberst.SetColour(TextColour::Red);
    cbDidud.SetEnabled(false);
    cbDidud.OnClick = [this] { cbDidudClick(); };
    tmrPingSkype.OnTimer = [this] { tmrPingSkypeTimer(); };
    tmrletRingPhone.OnTimer = [this] { tmrletRingPhoneTimer(); };
    tmrDetectSvrStatusChange.OnTimer = [this] { tmrDetectSvrStatusChangeTimer(); };
    tmrSafetyTimer.OnTimer = [this] { tmrSafetyTimerTimer(); };
    mnuRestore.OnClick = [this] { RestoreClick(); };
    mnuToggleDidud.OnClick = [this] { ToggleDidudClick(); };
    SkypeControl1.AutoReAttach = true;
    SkypeControl1.OnPong = [this](TSkypeControl&) { SkypeControl1Pong(); };
    SkypeControl1.OnCallInfo = [this](std::int32_t callId, TSkypeCallProperty property,
                                      const std::string& value) {
        SkypeControl1CallInfo(callId, property, value);
    };
}

// WriteLog is only to be called while LogActive is true, so the check comes first.
void TForm1::Log(std::string_view message) {
    if (Logging()) {
        services_.Log.WriteLog(message);
    }
}

void TForm1::FormCreate() {
    TSettings& settings = services_.Settings;
    services_.SettingsRegistry.OpenKey(SettingsKey, true);
    LoadSettings(settings, services_.SettingsRegistry, services_.Log, services_.Passwords);
    ApplySettings();

    if (!settings.StartMinimized) {
        services_.Host.ShowMainWindow();
    } else if (settings.UseTrayIcon) {
        // The message loop is told not to show the window; only the icon appears.
        services_.TrayIcon.ShowIcon();
    } else {
        services_.Host.ShowMainWindow();
        services_.Host.MinimizeApplication();
    }

    // LogActive is read only after LoadSettings, which is given the log; OpenLog clears it when
    // the file cannot be opened, hence the second test.
    if (services_.Log.LogActive) {
        services_.Log.OpenLog(services_.Host.ExecutableDirectory());
        if (services_.Log.LogActive) {
            services_.Log.WriteLog(kHyphenLine);
            services_.Log.WriteLog(std::string("Program started - version ") + ProgramVersion);
        }
    }

    SkypeControl1.Attach(kSkypeProtocol);

    lblserveuraddr.SetText("");
    lblgamestate.SetText("");
    lblskypecnx.SetText("");
    edtServerName.SetText(PleaseStartWatcher);
    // The box starts unchecked, so this normally changes nothing and runs no click handler;
    // SetEnabled(false) likewise repeats the constructor's state.
    cbDidud.SetChecked(false);
    cbDidud.SetEnabled(false);

    // Skype counts as dead until the first ping tick finds a pong.
    FSkypeAlive = false;
    FPongReceived = false;
    FDidudCallId = 0;
    Watched.WatchedControlEnabled = false;
    Watched.WatchedServerName.clear();
    WasDisabled = false;

    RefreshTrayState();
    RefreshStatus();
}

void TForm1::FormClose() {
    services_.SettingsRegistry.CloseKey();
    services_.Log.CloseLog();
}

void TForm1::ApplySettings() {
    const TSettings& settings = services_.Settings;
    tmrletRingPhone.SetInterval(static_cast<std::uint32_t>(settings.RingingDuration));
    services_.TrayIcon.SetEnabled(settings.UseTrayIcon);
    services_.TrayIcon.SetMinimizeToTray(settings.UseTrayIcon);
    // Exactly one item is the default: a double click on the icon runs it.
    mnuRestore.SetDefault(!settings.DBClickToActivate);
    mnuToggleDidud.SetDefault(settings.DBClickToActivate);
}

// NotWorking wins over the other states; a checked box counts as AlertSet only while enabled, so a
// checked but disabled box shows Ready.
TrayState TForm1::CurrentTrayState() const {
    if (!AlertTargetSet(services_.Settings) || !FSkypeAlive || Watched.WatchedAddress.empty()) {
        return TrayState::NotWorking;
    }
    if (cbDidud.Checked() && cbDidud.Enabled()) {
        return TrayState::AlertSet;
    }
    return TrayState::Ready;
}

void TForm1::RefreshTrayState() {
    const TrayState state = CurrentTrayState();
    services_.TrayIcon.SetHint(TrayHint(state));
    // The image index is the enum's value (0 Ready, 1 AlertSet, 2 NotWorking) and is written only
    // when it differs.
    if (services_.TrayIcon.ImageIndex() != static_cast<int>(state)) {
        services_.TrayIcon.SetImageIndex(static_cast<int>(state));
    }
}

void TForm1::RefreshStatus() {
    // The SIP row is shown only when SipLineStatus exists and returns a state; otherwise the Skype
    // row is.
    const std::optional<SipLineState> sip =
        services_.SipLineStatus ? services_.SipLineStatus() : std::nullopt;
    if (sip) {
        RefreshSipStatus(*sip);
    } else {
        if (lblskypecaption.Text() != SkypeLineCaption) {
            lblskypecaption.SetText(SkypeLineCaption);
        }
        const std::string skypeText = FSkypeAlive ? "running" : "doesn't respond";
        // Labels and log lines change only when the text changes, so calling this on every tick
        // does not repeat log entries.
        if (skypeText != lblskypecnx.Text()) {
            Log(FSkypeAlive ? "Status : Skype : OK" : "Status : Skype : NOK");
            lblskypecnx.SetColour(FSkypeAlive ? TextColour::WindowText : TextColour::Red);
            lblskypecnx.SetText(skypeText);
        }
    }

    const bool watcherFound = !Watched.WatchedAddress.empty();
    const std::string watcherText = watcherFound ? "running" : "not running";
    if (watcherText != lblzafwst.Text()) {
        Log(watcherFound ? "Status : ZAFW : OK" : "Status : ZAFW : NOK");
        lblzafwst.SetColour(watcherFound ? TextColour::WindowText : TextColour::Red);
        lblzafwst.SetText(watcherText);
    }

    const bool phoneMissing = !AlertTargetSet(services_.Settings);
    // pngOK and pngNOK start opposite and are always set together, so testing pngOK alone is
    // enough.
    const bool ready = FSkypeAlive && !phoneMissing && watcherFound;
    if (ready != pngOK.Visible()) {
        pngOK.SetVisible(ready);
        pngNOK.SetVisible(!ready);
    }
    if (phoneMissing != lblphonenumberst.Visible()) {
        lblphonenumberst.SetVisible(phoneMissing);
    }
}

// The SIP line's row: its own words, logged on change like Skype's.
void TForm1::RefreshSipStatus(SipLineState state) {
    if (lblskypecaption.Text() != SipLineCaption) {
        lblskypecaption.SetText(SipLineCaption);
    }
    const std::string text = SipStatusText(
        state, FSkypeAlive, services_.SipLineReason ? services_.SipLineReason() : std::string());
    if (text != lblskypecnx.Text()) {
        // FSkypeAlive still gates readiness here, so a SIP line reporting "ready" counts as NOK
        // while the ping fails.
        const bool ready = FSkypeAlive && text == "ready";
        // The test avoids building the concatenated NOK text while logging is off.
        if (Logging()) {
            Log(ready ? "Status : SIP : OK" : "Status : SIP : NOK (" + text + ")");
        }
        lblskypecnx.SetColour(ready ? TextColour::WindowText : TextColour::Red);
        lblskypecnx.SetText(text);
    }
}

// Runs on every change of the check mark, including those made by ToggleDidudClick and FormCreate;
// arming clears DidudFired.
void TForm1::cbDidudClick() {
    if (cbDidud.Checked()) {
        Log("Alertcb : Didud set");
        DidudFired = false;
        if (services_.Settings.UseSilentMode) {
            SkypeControl1.SendCommand("SET SILENT_MODE ON");
        }
        if (services_.Settings.MinimizeOnDidudOn) {
            services_.Host.MinimizeApplication();
        }
    } else {
        Log("Alertcb : Didud OFF");
    }
}

void TForm1::ToggleDidudClick() {
    if (cbDidud.Checked()) {
        cbDidud.SetChecked(false);
    } else if (!cbDidud.Enabled()) {
        RestoreClick();
        return;
    } else {
        cbDidud.SetChecked(true);
    }
    RefreshTrayState();
    RefreshStatus();
}

void TForm1::RestoreClick() {
    services_.TrayIcon.ShowApplication();
    services_.TrayIcon.HideIcon();
}

void TForm1::btnCloseClick() {
    Log("Exiting the program ...");
    // Silent mode is switched off on exit whatever UseSilentMode says.
    SkypeControl1.SendCommand("SET SILENT_MODE OFF");
    services_.Host.CloseMainWindow();
}

void TForm1::btnOptionsClick() {
    if (services_.Host.ShowOptionsModal()) {
        OptionsAccepted();
    }
}

void TForm1::OptionsAccepted() {
    const TSettings& settings = services_.Settings;
    // With no registry access the autostart step is skipped; a SetAutoStart error is shown and
    // ApplySettings does not run.
    if (auto access = services_.NewRegistryAccess()) {
        if (const auto error = SetAutoStart(*access, AutoStartName, settings.StartWithWindows,
                                            services_.Host.ExecutablePath())) {
            services_.Host.ShowErrorBox(*error);
            return;
        }
    }
    if (settings.UseSilentMode) {
        SkypeControl1.SendCommand("SET SILENT_MODE OFF");
    }
    ApplySettings();
}

void TForm1::btnAboutClick() {
    services_.Host.ShowAboutModal();
}

void TForm1::imADClick() {
    services_.Host.OpenWebPage(BannerAddress);
}

} // namespace didud
