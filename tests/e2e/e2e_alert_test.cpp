// The whole alert with didud.exe between the two simulators: the game's end in the watcher
// places one call, which rings for the set time and is hung up; an answered call, a change of
// server, a silent Skype, garbage from Skype and the hang-up's reply nested in its own send.

#include "tests/e2e/e2e_kit.h"

#include <optional>
#include <regex>

namespace didud::e2e {
namespace {

constexpr const char* kPhoneNumber = "33 6 12 34 56 78";
constexpr const char* kDialled = "recv CALL +33612345678";
constexpr const char* kWatcherAddress = "192.168.0.10:27015";
// The ping period and what a check allows beyond it (Wine's timers and process switches).
constexpr DWORD kPingPeriodMs = 2000;
constexpr DWORD kMarginMs = 1500;

std::unique_ptr<drive::ChildProcess> StartSimulator(const char* exeName) {
    auto sim = drive::ChildProcess::Start(drive::BesideThisProgram(exeName));
    if (sim && !sim->WaitForLine("ready", StartTimeoutMs)) {
        return nullptr;
    }
    return sim;
}

class AlertTest : public ::testing::Test {
protected:
    // One pair of simulators serves every test; each test puts their settings back first.
    static void SetUpTestSuite() {
        skype_ = StartSimulator("skype-sim.exe").release();
        watcher_ = StartSimulator("watcher-sim.exe").release();
    }
    static void TearDownTestSuite() {
        for (drive::ChildProcess** sim : {&skype_, &watcher_}) {
            if (*sim != nullptr) {
                (*sim)->SendLine("quit");
                (*sim)->WaitForExit(5000);
            }
            std::unique_ptr<drive::ChildProcess> owner(*sim); // kills it if it still runs
            *sim = nullptr;
        }
    }

    void SetUp() override {
        ASSERT_NE(skype_, nullptr) << "skype-sim did not start";
        ASSERT_NE(watcher_, nullptr) << "watcher-sim did not start";
        for (const char* line : {"pong on", "answer off", "sync off", "earlymedia off", "show"}) {
            skype_->SendLine(line);
        }
        ASSERT_TRUE(skype_->WaitForLine("settings: pong on", ReplyTimeoutMs));
        watcher_->SendLine(std::string("address ") + kWatcherAddress);
        watcher_->SendLine("state In game");
        watcher_->SendLine("enable");
        dir_ = drive::ScratchDir::WithProgram("didud-e2e-alert");
        ASSERT_NE(dir_, nullptr);
    }

    void TearDown() override {
        if (HasFailure() && run_ && main_ != nullptr) {
            // The program's own account of the run, written out by its "Close" button.
            run_->CloseWithButton(main_);
            const auto log = drive::ReadWholeFile(dir_->File("log.txt"));
            ADD_FAILURE() << "skype-sim:\n"
                          << skype_->Output() << "\ndidud's log:\n"
                          << log.value_or("(none)");
        }
        run_.reset(); // killed before its folder goes
        dir_.reset();
    }

    // Fresh settings for the alert, then didud.exe started and ready to be armed.
    void StartDidud(DWORD ringingDuration) {
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string(kPhoneNumber)));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", ringingDuration));
        ASSERT_TRUE(drive::SetSetting("UseSilentMode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("DisableSMAfterCall", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        skype_->SkipToEnd();
        watcher_->SkipToEnd();
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        ASSERT_TRUE(WaitArmable());
    }

    // The check box becomes usable once Skype has answered a ping and the watcher is seen.
    // (Right after the window shows, start-up has not yet disabled the box: the Skype status
    // tells the real state apart.)
    bool WaitArmable() {
        return drive::WaitUntil(
            [this] {
                return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS) == "running" &&
                       drive::IsControlEnabled(main_, IDC_MAIN_DIDUD);
            },
            StartTimeoutMs);
    }

    // Arms the alert as a user does: a click on "Didud when this game ends".
    void Arm() {
        ASSERT_TRUE(WaitArmable());
        skype_->SkipToEnd();
        ASSERT_TRUE(drive::ClickButton(main_, IDC_MAIN_DIDUD));
        EXPECT_TRUE(drive::IsChecked(main_, IDC_MAIN_DIDUD));
        EXPECT_TRUE(skype_->WaitForLine("recv SET SILENT_MODE ON", ReplyTimeoutMs));
    }

    // Ends the game in the watcher.
    void EndGame() {
        watcher_->SkipToEnd();
        watcher_->SendLine("disable");
        ASSERT_TRUE(watcher_->WaitForLine("1010 disabled", ReplyTimeoutMs));
    }

    // Waits for the call placed for the game's end; its id, empty when none came.
    std::string WaitForCall() {
        if (!skype_->WaitForLine(kDialled, ReplyTimeoutMs)) {
            return {};
        }
        const auto routing = skype_->WaitForLine("STATUS ROUTING", ReplyTimeoutMs);
        static const std::regex id(R"(send CALL (\d+) STATUS ROUTING)");
        std::smatch match;
        if (!routing || !std::regex_search(*routing, match, id)) {
            return {};
        }
        const std::string callId = match[1].str();
        EXPECT_TRUE(
            skype_->WaitForLine("recv GET CALL " + callId + " PARTNER_HANDLE", ReplyTimeoutMs));
        return callId;
    }

    // The rest of an alert that rings out: hung up about the ring time after its first
    // "RINGING", silent mode off after Skype's "FINISHED", the box unchecked.
    void ExpectRungOutAndHungUp(const std::string& callId, double ringSeconds) {
        const auto ringing =
            skype_->WaitForTimedLine("send CALL " + callId + " STATUS RINGING", ReplyTimeoutMs);
        ASSERT_TRUE(ringing.has_value());
        const auto hangUp = skype_->WaitForTimedLine("recv SET CALL " + callId + " STATUS FINISHED",
                                                     ReplyTimeoutMs);
        ASSERT_TRUE(hangUp.has_value());
        // A loose window: Wine's timers and the pipes add their own delays.
        EXPECT_GE(hangUp->seconds - ringing->seconds, ringSeconds - 0.5);
        EXPECT_LE(hangUp->seconds - ringing->seconds, ringSeconds + 2.0);
        ExpectEndedCleanly(callId);
    }

    void ExpectEndedCleanly(const std::string& callId) {
        EXPECT_TRUE(
            skype_->WaitForLine("send CALL " + callId + " STATUS FINISHED", ReplyTimeoutMs));
        EXPECT_TRUE(skype_->WaitForLine("recv SET SILENT_MODE OFF", ReplyTimeoutMs));
        EXPECT_FALSE(drive::IsChecked(main_, IDC_MAIN_DIDUD));
    }

    // Lets two more pings go by (a few watcher polls), so a call that was not placed would
    // have been by then.
    void LetPollsRun() {
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(skype_->WaitForLine("recv PING", kPingPeriodMs + kMarginMs));
        }
    }

    // Calls dialled since line `from` of skype-sim's output.
    std::size_t CallsSince(std::size_t from) const { return skype_->CountLines(kDialled, from); }

    void FullAlert(double ringSeconds) {
        Arm();
        const std::size_t from = skype_->Cursor();
        EndGame();
        const std::string callId = WaitForCall();
        ASSERT_FALSE(callId.empty());
        ExpectRungOutAndHungUp(callId, ringSeconds);
        LetPollsRun();
        EXPECT_EQ(CallsSince(from), 1U) << "one call per game end";
    }

    // Starts a new game in the watcher and waits until the alert can be armed again.
    void NewGame() {
        watcher_->SendLine("enable");
        ASSERT_TRUE(watcher_->WaitForLine("1010 enabled", ReplyTimeoutMs));
        ASSERT_TRUE(WaitArmable());
    }

    static drive::ChildProcess* skype_;
    static drive::ChildProcess* watcher_;
    drive::CleanRegistry registry_;
    std::unique_ptr<drive::ScratchDir> dir_;
    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
};

drive::ChildProcess* AlertTest::skype_ = nullptr;
drive::ChildProcess* AlertTest::watcher_ = nullptr;

TEST_F(AlertTest, GameEndRingsThePhoneForTheRingTimeAndHangsUp) {
    StartDidud(2000);
    FullAlert(2.0);
    EXPECT_FALSE(run_->Process().Exited());
}

TEST_F(AlertTest, AnAnsweredCallIsHungUpAtOnce) {
    // A ring time far longer than the answer's delay: the hang-up can only be the answer's.
    StartDidud(10000);
    skype_->SendLine("answer on");
    skype_->SendLine("show");
    ASSERT_TRUE(skype_->WaitForLine("answer on", ReplyTimeoutMs));
    Arm();
    EndGame();
    const std::string callId = WaitForCall();
    ASSERT_FALSE(callId.empty());
    const auto answered =
        skype_->WaitForTimedLine("send CALL " + callId + " STATUS INPROGRESS", ReplyTimeoutMs);
    ASSERT_TRUE(answered.has_value());
    const auto hangUp =
        skype_->WaitForTimedLine("recv SET CALL " + callId + " STATUS FINISHED", ReplyTimeoutMs);
    ASSERT_TRUE(hangUp.has_value());
    EXPECT_LT(hangUp->seconds - answered->seconds, 5.0);
    // The answered call is ended by the hang-up itself: silent mode goes off without waiting
    // for Skype's "FINISHED".
    const std::size_t afterHangUp = skype_->Cursor();
    EXPECT_TRUE(drive::WaitUntil(
        [&] { return skype_->CountLines("recv SET SILENT_MODE OFF", afterHangUp) == 1; },
        ReplyTimeoutMs));
    EXPECT_TRUE(skype_->WaitForLine("send CALL " + callId + " STATUS FINISHED", ReplyTimeoutMs));
    EXPECT_FALSE(drive::IsChecked(main_, IDC_MAIN_DIDUD));
}

TEST_F(AlertTest, AnotherServerInTheWatcherDisarmsTheAlert) {
    StartDidud(2000);
    Arm();
    watcher_->SendLine("address 10.1.2.3:27016");
    EXPECT_TRUE(drive::WaitUntil(
        [this] {
            return drive::ControlText(main_, IDC_MAIN_SERVER_ADDR) == "10.1.2.3:27016" &&
                   !drive::IsChecked(main_, IDC_MAIN_DIDUD);
        },
        ReplyTimeoutMs));
    const std::size_t from = skype_->Cursor();
    EndGame();
    LetPollsRun();
    EXPECT_EQ(CallsSince(from), 0U);
}

TEST_F(AlertTest, ASilentSkypeDisablesTheAlertWithinOnePingPeriod) {
    StartDidud(2000);
    skype_->SendLine("pong off");
    skype_->SendLine("show");
    ASSERT_TRUE(skype_->WaitForLine("settings: pong off", ReplyTimeoutMs));
    // The first ping left unanswered: the tick after it finds Skype silent.
    ASSERT_TRUE(skype_->WaitForLine("recv PING", kPingPeriodMs + kMarginMs));
    EXPECT_TRUE(drive::WaitUntil([this] { return !drive::IsControlEnabled(main_, IDC_MAIN_DIDUD); },
                                 kPingPeriodMs + kMarginMs));
    EXPECT_EQ(drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS), "doesn't respond");

    skype_->SendLine("pong on");
    EXPECT_TRUE(WaitArmable());
    EXPECT_EQ(drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS), "running");
}

TEST_F(AlertTest, GarbageFromSkypeLeavesTheNextAlertWorking) {
    StartDidud(2000);
    const char* garbage[] = {
        "raw \x01\x02 nonsense",
        "raw CALL",
        "raw CALL x STATUS RINGING",
        "raw CALL 99999999999999999999 STATUS FINISHED",
        "raw CALL 1 PARTNER_HANDLE",
        "raw ERROR",
        "rawnozero CALL 5 STATUS RINGING",
        "rawnozero PONG",
        "oversize 5000",
        "flood 200 CALL 7 STATUS RINGING",
        "flood 200",
    };
    for (const char* line : garbage) {
        skype_->SendLine(line);
    }
    LetPollsRun();
    ASSERT_FALSE(run_->Process().Exited());
    ASSERT_TRUE(Responds(main_));
    FullAlert(2.0);
}

TEST_F(AlertTest, TheHangUpsReplyNestedInItsOwnSendEndsTheCall) {
    StartDidud(2000);
    skype_->SendLine("sync on");
    FullAlert(2.0);
    // The call was forgotten: the next game's end gives a full alert again.
    NewGame();
    FullAlert(2.0);
    EXPECT_FALSE(run_->Process().Exited());
}

} // namespace
} // namespace didud::e2e
