// Start-up, status display, tray state and user actions of the main window's logic.
#include "tests/app/main_form_fixture.h"

namespace didud::test {
namespace {

using ::testing::ElementsAre;

// SetUp stores debugmode 1, so start-up opens log.txt. Nothing is attached and no watcher window
// exists, so both status lines start as NOK.
TEST_F(MainFormTest, LoggedStartWritesTheStartLinesThenBothStatusLines) {
    Start();
    EXPECT_THAT(FlushedLog(), ElementsAre("------------------------------------------------",
                                          "Program started - version 0.2", "Status : Skype : NOK",
                                          "Status : ZAFW : NOK"));
    EXPECT_EQ(logFile.openedPath, "C:\\didud\\log.txt");
}

// Image index 2 goes with the "not working" hint: no Skype answer and no watcher window yet.
TEST_F(MainFormTest, StartUpPutsTheWindowInItsInitialState) {
    Start();
    EXPECT_EQ(form->edtServerName.Text(), "< Please start ZAF Watch >");
    EXPECT_EQ(form->lblserveuraddr.Text(), "");
    EXPECT_EQ(form->lblskypecnx.Text(), "doesn't respond");
    EXPECT_EQ(form->lblskypecnx.Colour(), TextColour::Red);
    EXPECT_EQ(form->lblzafwst.Text(), "not running");
    EXPECT_FALSE(form->cbDidud.Checked());
    EXPECT_FALSE(form->cbDidud.Enabled());
    EXPECT_FALSE(form->pngOK.Visible());
    EXPECT_TRUE(form->pngNOK.Visible());
    EXPECT_FALSE(form->lblphonenumberst.Visible());
    EXPECT_EQ(tray.hint, "ZAF Didud - not working");
    EXPECT_EQ(tray.imageIndex, 2);
    // Attach(4): one discover broadcast from the application window.
    ASSERT_EQ(skype.broadcasts.size(), 1u);
    EXPECT_EQ(skype.broadcasts[0].wParam, skype.kAppWindow);
}

// OpenKey creates the settings key, but defaults are never written back. With no phone number the
// warning shows, and with no debugmode no log file is opened.
TEST_F(MainFormTest, FirstStartWithoutKeyRunsWithDefaultsAndWritesNothing) {
    registry.keys.clear();
    Start();
    EXPECT_TRUE(registry.keys.contains(SettingsKey)) << "the key is created";
    EXPECT_TRUE(registry.writes.empty());
    EXPECT_EQ(settings, TSettings{});
    EXPECT_EQ(form->tmrletRingPhone.Interval(), 1000u);
    EXPECT_FALSE(tray.enabled);
    EXPECT_TRUE(form->mnuRestore.Default());
    EXPECT_FALSE(form->mnuToggleDidud.Default());
    EXPECT_TRUE(form->lblphonenumberst.Visible());
    EXPECT_TRUE(logFile.openedPath.empty()) << "no log without debugmode";
}

// The expected counts of window shows, minimizes and tray-icon shows for one pair of start-up
// options.
struct ShowCase {
    bool startMinimized, useTrayIcon;
    int shown, minimized, trayShown;
};

class StartShowTest : public MainFormTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(StartShowTest, ShowsTheWindowTheIconOrATaskbarButton) {
    const ShowCase& c = GetParam();
    Stored()["StartMinimized"] = c.startMinimized ? 1u : 0u;
    Stored()["UseTrayIcon"] = c.useTrayIcon ? 1u : 0u;
    Start();
    EXPECT_EQ(host.shown, c.shown);
    EXPECT_EQ(host.minimized, c.minimized);
    EXPECT_EQ(tray.showIcon, c.trayShown);
    EXPECT_EQ(tray.enabled, c.useTrayIcon);
    EXPECT_EQ(tray.minimizeToTray, c.useTrayIcon);
}

// Only a minimized start with the tray icon skips the window and shows the icon instead. A
// minimized start without the icon shows the window and then minimizes it to the taskbar.
INSTANTIATE_TEST_SUITE_P(Cases, StartShowTest,
                         ::testing::Values(ShowCase{false, false, 1, 0, 0},
                                           ShowCase{false, true, 1, 0, 0},
                                           ShowCase{true, false, 1, 1, 0},
                                           ShowCase{true, true, 0, 0, 1}));

// Four messages are the start-up lines; closing the form flushes them to the file.
TEST_F(MainFormTest, ClosingFreesTheRegistryAndWritesTheLog) {
    Start();
    form->FormClose();
    EXPECT_TRUE(registry.CurrentPath().empty());
    EXPECT_TRUE(logFile.closed);
    EXPECT_EQ(LoggedMessages().size(), 4u);
}

TEST_F(MainFormTest, CloseButtonLogsSwitchesSilentModeOffAndCloses) {
    Start();
    form->btnCloseClick();
    EXPECT_THAT(Commands(), ElementsAre("SET SILENT_MODE OFF"));
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(FlushedLog().back(), "Exiting the program ...");
}

struct TrayCase {
    const char* name;
    bool phone, skypeAlive, watcher, checked, enabled;
    int state;
    const char* hint;
};

class TrayStateTest : public MainFormTest, public ::testing::WithParamInterface<TrayCase> {};

TEST_P(TrayStateTest, StateHintAndPicture) {
    const TrayCase& c = GetParam();
    if (!c.phone) {
        Stored().erase("PhoneNumber");
    }
    Start();
    form->FSkypeAlive = c.skypeAlive;
    if (c.watcher) {
        form->Watched.WatchedAddress = "10.0.0.1:27015";
    }
    form->cbDidud.SetEnabled(true);
    form->cbDidud.SetChecked(c.checked);
    form->cbDidud.SetEnabled(c.enabled);
    // Reset so that the count afterwards covers only the refreshes below.
    tray.imageIndexSets = 0;

    form->RefreshTrayState();
    EXPECT_EQ(tray.imageIndex, c.state);
    EXPECT_EQ(tray.hint, c.hint);
    const int setsAfterFirst = tray.imageIndexSets;
    form->RefreshTrayState();
    EXPECT_EQ(tray.imageIndexSets, setsAfterFirst) << "the index is set only when it changes";
}

// State 0 is ready, 1 is alert set, and 2 is not working. A missing phone number, a silent Skype
// or no watched address each give 2 whatever the box says. A checked but disabled box counts as
// ready, not as armed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayStateTest,
    ::testing::Values(
        TrayCase{"Ready", true, true, true, false, true, 0, "ZAF Didud - ready"},
        TrayCase{"AlertSet", true, true, true, true, true, 1, "ZAF Didud - alert set"},
        TrayCase{"CheckedButDisabled", true, true, true, true, false, 0, "ZAF Didud - ready"},
        TrayCase{"NoPhone", false, true, true, true, true, 2, "ZAF Didud - not working"},
        TrayCase{"SkypeDown", true, false, true, true, true, 2, "ZAF Didud - not working"},
        TrayCase{"NoWatcher", true, true, false, true, true, 2, "ZAF Didud - not working"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// RefreshStatus runs twice with nothing changed, yet each change is logged once. The first two
// logged lines are the start banner, so they are skipped.
TEST_F(MainFormTest, StatusLinesAreLoggedOnlyOnChangeWithTheirColours) {
    Start();
    MakeSkypeAlive();
    windows.windows = {Watcher("10.0.0.1:27015")};
    Poll();
    form->RefreshStatus();
    form->RefreshStatus();
    EXPECT_EQ(form->lblskypecnx.Text(), "running");
    EXPECT_EQ(form->lblskypecnx.Colour(), TextColour::WindowText);
    EXPECT_EQ(form->lblzafwst.Text(), "running");
    EXPECT_EQ(form->lblzafwst.Colour(), TextColour::WindowText);
    EXPECT_TRUE(form->pngOK.Visible());
    EXPECT_FALSE(form->pngNOK.Visible());

    windows.windows.clear();
    Poll();
    form->RefreshStatus();
    EXPECT_EQ(form->lblzafwst.Text(), "not running");
    EXPECT_EQ(form->lblzafwst.Colour(), TextColour::Red);
    EXPECT_FALSE(form->pngOK.Visible());

    const auto logged = FlushedLog();
    const std::vector<std::string> statusLines(logged.begin() + 2, logged.end());
    EXPECT_THAT(statusLines,
                ElementsAre("Status : Skype : NOK", "Status : ZAFW : NOK", "Status : Skype : OK",
                            "Status : ZAFW : OK", "Status : ZAFW : NOK"));
}

TEST_F(MainFormTest, TheSkypeLineKeepsItsCaption) {
    Start();
    MakeSkypeAlive();
    form->RefreshStatus();
    EXPECT_EQ(form->lblskypecaption.Text(), "Skype :");
}

// On the SIP line the row names the line and tells its state in words; only a line that is
// ready and answers the pings lets the alert be armed.
TEST_F(MainFormTest, TheSipLineRowTellsTheLinesStateAndLogsChanges) {
    // A SIP state set before Start makes the row name the SIP line instead of Skype.
    sipStatus = SipLineState::Connecting;
    Start();
    EXPECT_EQ(form->lblskypecaption.Text(), "SIP :");
    EXPECT_EQ(form->lblskypecnx.Text(), "connecting");
    EXPECT_EQ(form->lblskypecnx.Colour(), TextColour::Red);
    windows.windows = {Watcher("10.0.0.1:27015")};

    const struct {
        SipLineState state;
        bool answersPings;
        const char* text;
    } steps[] = {
        {SipLineState::NotConfigured, false, "not configured"},
        {SipLineState::AuthFailed, false, "authentication failed"},
        {SipLineState::NotReachable, false, "not reachable"},
        {SipLineState::Ready, false, "connecting"},
        {SipLineState::Ready, true, "ready"},
        {SipLineState::AuthFailed, false, "authentication failed"},
    };
    // Each step gives two ping ticks, one to send and one to take any pong, and then a poll. Ready
    // without a pong still reads "connecting", and only "ready" enables the box and the OK
    // picture.
    for (const auto& step : steps) {
        sipStatus = step.state;
        if (step.answersPings) {
            SkypeAnswersPings();
        } else {
            // With no reply hook, pings go unanswered.
            skype.onSend = nullptr;
        }
        form->tmrPingSkypeTimer();
        form->tmrPingSkypeTimer();
        Poll();
        EXPECT_EQ(form->lblskypecnx.Text(), step.text);
        const bool ready = std::string(step.text) == "ready";
        EXPECT_EQ(form->lblskypecnx.Colour(), ready ? TextColour::WindowText : TextColour::Red);
        EXPECT_EQ(form->cbDidud.Enabled(), ready) << step.text;
        EXPECT_EQ(form->pngOK.Visible(), ready) << step.text;
    }
    const auto logged = FlushedLog();
    std::vector<std::string> sipLines;
    for (const auto& line : logged) {
        // rfind with position 0 matches only at the start, so this acts as a prefix test.
        if (line.rfind("Status : SIP", 0) == 0) {
            sipLines.push_back(line);
        }
    }
    // The second "connecting" is logged because the state before it was "not reachable"; a line is
    // written only on change.
    EXPECT_THAT(sipLines,
                ElementsAre("Status : SIP : NOK (connecting)",
                            "Status : SIP : NOK (not configured)",
                            "Status : SIP : NOK (authentication failed)",
                            "Status : SIP : NOK (not reachable)", "Status : SIP : NOK (connecting)",
                            "Status : SIP : OK", "Status : SIP : NOK (authentication failed)"));
    // On the SIP line no Skype status lines are written at all.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Status : Skype : NOK"), 0);
}

// A line that is not reachable says why beside its state, in the row and the log; the reason
// is not shown in other states.
TEST_F(MainFormTest, TheSipLineRowSaysWhyTheLineIsNotReachable) {
    // The reason text changing on its own is enough to update the row after a ping tick and a
    // poll. Once the state is AuthFailed, the reason is no longer shown.
    sipStatus = SipLineState::NotReachable;
    sipReason = "connection refused";
    Start();
    EXPECT_EQ(form->lblskypecnx.Text(), "not reachable: connection refused");
    sipReason = "no answer from the server";
    form->tmrPingSkypeTimer();
    Poll();
    EXPECT_EQ(form->lblskypecnx.Text(), "not reachable: no answer from the server");
    sipStatus = SipLineState::AuthFailed;
    form->tmrPingSkypeTimer();
    Poll();
    EXPECT_EQ(form->lblskypecnx.Text(), "authentication failed");
    const auto logged = FlushedLog();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Status : SIP : NOK (not reachable: no answer from the server)"),
              logged.end());
}

// Skype answers and a watcher is seen, yet with no phone number the box stays disabled and the
// not-working state holds.
TEST_F(MainFormTest, WithoutPhoneNumberTheWarningAndNotWorkingShowWhateverElseHappens) {
    Stored().erase("PhoneNumber");
    Start();
    MakeSkypeAlive();
    windows.windows = {Watcher("10.0.0.1:27015")};
    Poll();
    form->tmrPingSkypeTimer();
    EXPECT_TRUE(form->lblphonenumberst.Visible());
    EXPECT_TRUE(form->pngNOK.Visible());
    EXPECT_EQ(tray.hint, "ZAF Didud - not working");
    EXPECT_FALSE(form->cbDidud.Enabled());
}

// Each of the two passes re-arms after DidudFired was set. Every check sends SILENT_MODE ON and
// minimizes because MinimizeOnDidudOn is 1, while unchecking sends no command and only logs.
TEST_F(MainFormTest, CheckingTheBoxSendsSilentModeOnEveryTimeUncheckingNever) {
    Stored()["MinimizeOnDidudOn"] = 1u;
    Start();
    form->cbDidud.SetEnabled(true);
    for (int i = 0; i < 2; ++i) {
        form->DidudFired = true;
        form->cbDidud.SetChecked(true);
        EXPECT_FALSE(form->DidudFired) << "arming clears the fired flag";
        form->cbDidud.SetChecked(false);
    }
    EXPECT_THAT(Commands(), ElementsAre("SET SILENT_MODE ON", "SET SILENT_MODE ON"));
    EXPECT_EQ(host.minimized, 2);
    const auto logged = FlushedLog();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Alertcb : Didud set"), 2);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Alertcb : Didud OFF"), 2);
}

// With UseSilentMode stored as 0, arming sends no command, and the host is not minimized here.
TEST_F(MainFormTest, CheckingWithoutSilentModeSendsNothing) {
    Stored()["UseSilentMode"] = 0u;
    Start();
    form->cbDidud.SetEnabled(true);
    form->cbDidud.SetChecked(true);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(host.minimized, 0);
}

// While the box is disabled, the toggle brings the application back and hides the icon instead of
// arming. Once Skype and a watcher make the box enabled, the toggle arms and disarms and refreshes
// the tray hint at once, without a timer tick.
TEST_F(MainFormTest, ToggleDidudArmsDisarmsOrRestoresWhenTheBoxIsDisabled) {
    Start();
    form->ToggleDidudClick(); // box disabled: restores instead
    EXPECT_FALSE(form->cbDidud.Checked());
    EXPECT_EQ(tray.showApplication, 1);
    EXPECT_EQ(tray.hideIcon, 1);

    MakeSkypeAlive();
    windows.windows = {Watcher("10.0.0.1:27015")};
    Poll();
    ASSERT_TRUE(form->cbDidud.Enabled());
    form->ToggleDidudClick();
    EXPECT_TRUE(form->cbDidud.Checked());
    EXPECT_EQ(tray.hint, "ZAF Didud - alert set") << "refreshed at once";
    form->ToggleDidudClick();
    EXPECT_FALSE(form->cbDidud.Checked());
    EXPECT_EQ(tray.hint, "ZAF Didud - ready");
    EXPECT_EQ(tray.showApplication, 1);
}

// Start-up applies the stored settings: a double-click arms, so toggle is the default menu item,
// and the ring timer takes the stored 4000 ms. Applying again with the flag off moves the default
// back to restore.
TEST_F(MainFormTest, ApplySettingsMakesExactlyOneMenuItemTheDefault) {
    Stored()["DBClickToActivate"] = 1u;
    Stored()["RingingDuration"] = 4000u;
    Start();
    EXPECT_FALSE(form->mnuRestore.Default());
    EXPECT_TRUE(form->mnuToggleDidud.Default());
    EXPECT_EQ(form->tmrletRingPhone.Interval(), 4000u);
    settings.DBClickToActivate = false;
    form->ApplySettings();
    EXPECT_TRUE(form->mnuRestore.Default());
    EXPECT_FALSE(form->mnuToggleDidud.Default());
}

// An accepted dialog writes the executable path under the Run key as "ZAF Didud", sends
// SILENT_MODE OFF and applies the tray setting. A second accept with autostart off removes that
// value.
TEST_F(MainFormTest, AcceptedOptionsSetAutostartThenSilentModeOffThenApply) {
    Start();
    host.optionsResult = true;
    host.duringOptions = [this] {
        settings.StartWithWindows = true;
        settings.UseTrayIcon = true;
    };
    form->btnOptionsClick();
    EXPECT_EQ(std::get<std::string>(runRegistry.keys[RunKey]["ZAF Didud"]), "C:\\didud\\didud.exe");
    EXPECT_THAT(Commands(), ElementsAre("SET SILENT_MODE OFF"));
    EXPECT_TRUE(tray.enabled);

    host.duringOptions = [this] { settings.StartWithWindows = false; };
    form->btnOptionsClick();
    EXPECT_FALSE(runRegistry.keys[RunKey].contains("ZAF Didud"));
}

// Once the Run value write fails, only the error box appears: no command is sent and the new tray
// setting is not applied.
TEST_F(MainFormTest, FailedAutostartWriteShowsTheErrorAndSkipsTheRest) {
    Start();
    runRegistry.failingWrites = {"ZAF Didud"};
    host.optionsResult = true;
    host.duringOptions = [this] {
        settings.StartWithWindows = true;
        settings.UseTrayIcon = true;
    };
    form->btnOptionsClick();
    EXPECT_THAT(host.errors, ElementsAre("Failed to set data for 'ZAF Didud'"));
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(tray.enabled) << "ApplySettings was skipped";
}

// A cancelled dialog sends no command and touches no Run value.
TEST_F(MainFormTest, CancelledOptionsChangeNothing) {
    Start();
    host.optionsResult = false;
    form->btnOptionsClick();
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(runRegistry.writes.empty());
}

TEST_F(MainFormTest, BannerAndAboutGoToTheHost) {
    Start();
    form->imADClick();
    form->btnAboutClick();
    EXPECT_THAT(host.pages, ElementsAre(BannerAddress));
    EXPECT_EQ(host.about, 1);
}

} // namespace
} // namespace didud::test
