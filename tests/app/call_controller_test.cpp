// The alert call: ping tick, recognising the call, ringing, hanging up and the safety stop.
#include "tests/app/main_form_fixture.h"

namespace didud::test {
namespace {

using ::testing::ElementsAre;

// Fixture for the alert-call tests; commands Skype gets are read with Commands and CountCommand,
// and its notifications are fed with Notify.
class CallControllerTest : public MainFormTest {
protected:
    // Counting this command tells how many times the controller hung up call 1204.
    static constexpr const char* kHangUp = "SET CALL 1204 STATUS FINISHED";

    void Notify(const std::string& text) { skype.DeliverText(text); }

    // The call 1204 to the alert number: routing, partner-handle query answered.
    void RecogniseCall(std::int32_t id = 1204) {
        const std::string call = "CALL " + std::to_string(id);
        // ROUTING makes the controller ask for the partner handle; answering with kNumber, the
        // alert number, is what makes it take the call as its own.
        Notify(call + " STATUS ROUTING");
        Notify(call + " PARTNER_HANDLE " + kNumber);
    }

    // Lets the clock run without the always-on timers getting in the way.
    void StopBackgroundTimers() {
        // Left running, the ping and server-status timers would fire during clock.Advance and add
        // their own commands to the sent list.
        form->tmrPingSkype.SetEnabled(false);
        form->tmrDetectSvrStatusChange.SetEnabled(false);
    }
};

TEST_F(CallControllerTest, RoutingAsksForThePartnerHandle) {
    Start();
    Notify("CALL 1204 STATUS ROUTING");
    EXPECT_THAT(Commands(), ElementsAre("GET CALL 1204 PARTNER_HANDLE"));
}

// Timeline: recognised at 0, RINGING at 3000, so the hang-up falls at 3000 + 5000 = 8000; at 7999
// nothing is sent yet. The call id stays set until Skype reports FINISHED.
TEST_F(CallControllerTest, RingsForTheRingTimeFromTheFirstRingingThenHangsUp) {
    Stored()["RingingDuration"] = 5000u;
    Start();
    StopBackgroundTimers();
    RecogniseCall();
    EXPECT_EQ(form->FDidudCallId, 1204);
    EXPECT_TRUE(form->tmrSafetyTimer.Enabled());

    clock.Advance(3000); // a long routing phase does not count
    Notify("CALL 1204 STATUS RINGING");
    EXPECT_TRUE(form->RingWaitStarted);
    clock.Advance(4999);
    EXPECT_EQ(CountCommand(kHangUp), 0);
    clock.Advance(1);
    EXPECT_EQ(CountCommand(kHangUp), 1);
    EXPECT_FALSE(form->tmrletRingPhone.Enabled());
    EXPECT_FALSE(form->tmrSafetyTimer.Enabled());
    EXPECT_EQ(form->FDidudCallId, 1204) << "kept until Skype confirms";

    Notify("CALL 1204 STATUS FINISHED");
    EXPECT_EQ(form->FDidudCallId, 0);
    EXPECT_EQ(Commands().back(), "SET SILENT_MODE OFF");
    const auto logged = FlushedLog();
    EXPECT_NE(
        std::find(logged.begin(), logged.end(), "Skype.CallInfo : RINGING : Waiting 5000 ms ..."),
        logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Skype.CallInfo : +33612345678 (1204/0)"),
              logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Skype.CallInfo : FINISHED (1204/1204)"),
              logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Tmr.Ringing : Exiting ..."), logged.end());
}

// The ring wait starts at EARLYMEDIA; the later RINGING does not restart it, so the hang-up comes
// 5000 after EARLYMEDIA rather than 7000.
TEST_F(CallControllerTest, EarlyMediaThenRingingStartsTheRingTimerOnce) {
    Stored()["RingingDuration"] = 5000u;
    Start();
    StopBackgroundTimers();
    RecogniseCall();
    Notify("CALL 1204 STATUS EARLYMEDIA");
    clock.Advance(2000);
    Notify("CALL 1204 STATUS RINGING");
    clock.Advance(3000); // 5000 after EARLYMEDIA
    EXPECT_EQ(CountCommand(kHangUp), 1);
}

// An answered call is hung up on the same notification, and the call id is cleared without waiting
// for FINISHED.
TEST_F(CallControllerTest, AnsweredCallIsHungUpAtOnce) {
    Start();
    StopBackgroundTimers();
    RecogniseCall();
    Notify("CALL 1204 STATUS RINGING");
    skype.sent.clear();
    Notify("CALL 1204 STATUS INPROGRESS");
    EXPECT_THAT(Commands(), ElementsAre(kHangUp, "SET SILENT_MODE OFF"));
    EXPECT_EQ(form->FDidudCallId, 0);
    EXPECT_FALSE(form->tmrletRingPhone.Enabled());
    EXPECT_FALSE(form->tmrSafetyTimer.Enabled());
    const auto logged = FlushedLog();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Skype.CallInfo : /!\\ Call in progress, terminating ..."),
              logged.end());
}

// A partner handle other than the alert number leaves the call unrecognised: no safety timer, no
// hang-up even after 60 s, only the handle query.
TEST_F(CallControllerTest, ACallToAnotherNumberIsOnlyLogged) {
    Start();
    StopBackgroundTimers();
    Notify("CALL 77 STATUS ROUTING");
    Notify("CALL 77 PARTNER_HANDLE +4412345");
    Notify("CALL 77 STATUS RINGING");
    clock.Advance(60000);
    EXPECT_THAT(Commands(), ElementsAre("GET CALL 77 PARTNER_HANDLE"));
    EXPECT_EQ(form->FDidudCallId, 0);
    EXPECT_FALSE(form->tmrSafetyTimer.Enabled());
}

// The ring timer started at 0 for 1204 keeps running after 1300 is recognised at 10000, so at
// 15000 it hangs up 1300 and stops the safety timer.
TEST_F(CallControllerTest, SecondRecognitionReplacesTheCallButNotTheSafetyTimer) {
    Stored()["RingingDuration"] = 15000u;
    Start();
    StopBackgroundTimers();
    RecogniseCall(1204);
    Notify("CALL 1204 STATUS RINGING");
    clock.Advance(10000);
    RecogniseCall(1300);
    EXPECT_EQ(form->FDidudCallId, 1300);
    EXPECT_FALSE(form->RingWaitStarted);
    clock.Advance(5000); // the ring timer started for 1204 hangs up 1300
    EXPECT_EQ(CountCommand("SET CALL 1300 STATUS FINISHED"), 1);
    EXPECT_FALSE(form->tmrSafetyTimer.Enabled());
}

// With a ring time of 0 only the safety timer can end the call: recognition at 0, a second one at
// 20000 that does not restart it, then the hang-up at 30000 and not at 29999.
TEST_F(CallControllerTest, SafetyTimerRunsFromRecognitionNotFromItsRestart) {
    Stored()["RingingDuration"] = 0u; // only reachable by editing the registry
    Start();
    StopBackgroundTimers();
    RecogniseCall(1204);
    clock.Advance(20000);
    RecogniseCall(1204); // starting a running timer does not restart it
    Notify("CALL 1204 STATUS RINGING");
    clock.Advance(9999);
    EXPECT_EQ(CountCommand(kHangUp), 0) << "a ring time of 0 never fires";
    clock.Advance(1);
    EXPECT_EQ(CountCommand(kHangUp), 1);
    EXPECT_EQ(Commands().back(), "SET SILENT_MODE OFF");
    EXPECT_EQ(form->FDidudCallId, 0);
    EXPECT_FALSE(form->tmrSafetyTimer.Enabled());
    const auto logged = FlushedLog();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Tmr.Safety : /!\\ Process longer than 30 sec, terminating ..."),
              logged.end());
}

// With no call recognised, call 0 still starts the ring timer; with 1000 ms it logs three ticks in
// 3000 ms but never exits or sends anything.
TEST_F(CallControllerTest, StatusForCallZeroWhileNoneIsRecognisedRingsWithoutHangingUp) {
    Stored()["RingingDuration"] = 1000u;
    Start();
    StopBackgroundTimers();
    Notify("CALL 0 STATUS RINGING");
    EXPECT_TRUE(form->tmrletRingPhone.Enabled());
    clock.Advance(3000);
    EXPECT_TRUE(Commands().empty());
    const auto logged = FlushedLog();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Tmr.Ringing : Executing ..."), 3);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Tmr.Ringing : Exiting ..."), 0);
}

// Without Skype's FINISHED the call id stays 1204 for good, while the timers stay stopped and the
// hang-up is not repeated.
TEST_F(CallControllerTest, SilentSkypeAfterTheHangUpLeavesTheCallSetAndTimersStopped) {
    Start();
    StopBackgroundTimers();
    RecogniseCall();
    Notify("CALL 1204 STATUS RINGING");
    clock.Advance(120000);
    EXPECT_EQ(CountCommand(kHangUp), 1) << "hung up once, never again";
    EXPECT_EQ(form->FDidudCallId, 1204);
    EXPECT_FALSE(form->tmrletRingPhone.Enabled());
    EXPECT_FALSE(form->tmrSafetyTimer.Enabled());
}

// Skype may answer a hang-up inside the very send that asked for it.
struct NestedCase {
    const char* name;
    const char* trigger; // what makes the controller hang up
};

class NestedFinishedTest : public CallControllerTest,
                           public ::testing::WithParamInterface<NestedCase> {};

TEST_P(NestedFinishedTest, EndsTheCallOnceAndCleanly) {
    Stored()["RingingDuration"] = 0u;
    Start();
    StopBackgroundTimers();
    // FINISHED is delivered from inside the send of the hang-up, so its handling runs while the
    // hang-up path is still on the stack.
    skype.onSend = [this](const std::string& command) {
        if (command == kHangUp) {
            Notify("CALL 1204 STATUS FINISHED");
        }
    };
    RecogniseCall();
    const std::string trigger = GetParam().trigger;
    if (trigger == "ring") {
        // The stored ring time of 0 keeps the ring timer from firing in the other two cases; only
        // this one sets 1000 before RINGING.
        settings.RingingDuration = 1000;
        Notify("CALL 1204 STATUS RINGING");
        clock.Advance(1000);
    } else if (trigger == "answer") {
        Notify("CALL 1204 STATUS INPROGRESS");
    } else {
        // 30000 from recognition reaches the safety timer.
        clock.Advance(30000);
    }
    EXPECT_EQ(CountCommand(kHangUp), 1);
    EXPECT_EQ(form->FDidudCallId, 0);
    EXPECT_FALSE(form->tmrletRingPhone.Enabled());
    EXPECT_FALSE(form->tmrSafetyTimer.Enabled());
    // Only a lower bound: the test does not fix how many times silent mode is turned off.
    EXPECT_GE(CountCommand("SET SILENT_MODE OFF"), 1);
    clock.Advance(120000);
    EXPECT_EQ(CountCommand(kHangUp), 1) << "nothing left running";
}

INSTANTIATE_TEST_SUITE_P(Triggers, NestedFinishedTest,
                         ::testing::Values(NestedCase{"RingTick", "ring"},
                                           NestedCase{"Answered", "answer"},
                                           NestedCase{"SafetyTick", "safety"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct SilentCase {
    // offCommands is how many SET SILENT_MODE OFF each ended call should send.
    bool useSilentMode, disableAfterCall;
    int offCommands;
};

class SilentModeTest : public CallControllerTest,
                       public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentModeTest, SilentModeOffAfterTheCallOnlyWhenBothSettingsAreOn) {
    const SilentCase& c = GetParam();
    Stored()["UseSilentMode"] = c.useSilentMode ? 1u : 0u;
    Stored()["DisableSMAfterCall"] = c.disableAfterCall ? 1u : 0u;
    Start();
    StopBackgroundTimers();
    // Each end status clears the call, so the call is recognised again before every round.
    for (const char* end : {"FINISHED", "CANCELLED", "MISSED"}) {
        RecogniseCall();
        Notify(std::string("CALL 1204 STATUS ") + end);
        EXPECT_EQ(form->FDidudCallId, 0) << end;
    }
    // Three ended calls, so 3 times the per-call count: 3 when both settings are on, else 0.
    EXPECT_EQ(CountCommand("SET SILENT_MODE OFF"), 3 * c.offCommands);
}

INSTANTIATE_TEST_SUITE_P(Settings, SilentModeTest,
                         ::testing::Values(SilentCase{true, true, 1}, SilentCase{true, false, 0},
                                           SilentCase{false, true, 0},
                                           SilentCase{false, false, 0}));

// Ping ticks every 2000 ms, and a pong is checked at the tick after its ping: the tick at 6000
// still sees the pong to the 4000 ping, while the tick at 8000 finds none for the 6000 ping.
TEST_F(CallControllerTest, AMissingPongDisablesTheAlertAtTheNextTick) {
    Start();
    SkypeAnswersPings();
    windows.windows = {Watcher("10.0.0.1:27015")};
    clock.Advance(4000); // two ping ticks: alive
    ASSERT_TRUE(form->FSkypeAlive);
    ASSERT_TRUE(form->cbDidud.Enabled());
    EXPECT_EQ(form->lblskypecnx.Text(), "running");

    skype.onSend = nullptr; // Skype stops answering
    clock.Advance(2000);    // this tick still sees the pong to the last answered ping
    EXPECT_TRUE(form->FSkypeAlive);
    clock.Advance(2000);
    EXPECT_FALSE(form->FSkypeAlive);
    EXPECT_FALSE(form->cbDidud.Enabled());
    EXPECT_EQ(form->lblskypecnx.Text(), "doesn't respond");
    EXPECT_EQ(tray.hint, "ZAF Didud - not working");
}

// End to end: two ping ticks make Skype alive, the box is armed, and the game-over window is seen
// within 500 ms, which sets off the alert commands in the order checked below.
TEST_F(CallControllerTest, TheWholeAlertFromGameEndToHangUp) {
    Stored()["RingingDuration"] = 2000u;
    Start();
    skype.onSend = [this](const std::string& command) {
        if (command == "PING") {
            Notify("PONG");
        }
    };
    windows.windows = {Watcher("10.0.0.1:27015")};
    clock.Advance(4000);
    form->cbDidud.SetChecked(true);
    windows.windows = {Watcher("10.0.0.1:27015", "Game over", false)};
    clock.Advance(500);
    RecogniseCall();
    Notify("CALL 1204 STATUS RINGING");
    clock.Advance(2000);
    Notify("CALL 1204 STATUS FINISHED");

    std::vector<std::string> alert;
    for (const std::string& c : Commands()) {
        if (c != "PING") {
            alert.push_back(c);
        }
    }
    EXPECT_THAT(alert, ElementsAre("SET SILENT_MODE ON", "CALL +33612345678",
                                   "GET CALL 1204 PARTNER_HANDLE", kHangUp, "SET SILENT_MODE OFF"));
    // The alert box is unchecked once the alert has run.
    EXPECT_FALSE(form->cbDidud.Checked());
}

} // namespace
} // namespace didud::test
