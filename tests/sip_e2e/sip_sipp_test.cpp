// The SIP line end to end: the real didud.exe beside watcher-sim, and SIPp as the far end on
// 127.0.0.1 playing one scenario per test. The whole run is inside a network namespace with
// only loopback (see netns-run.sh). Each test arms the alert, ends the game and checks what
// SIPp saw (its scenario passes or fails on its own) and what the program logged.

#include "tests/sip_e2e/sip_e2e_kit.h"
#include "tools/demo/line_watch.h"
#include "tools/drive/sip_provider.h"
#include "tools/drive/sipp.h"
#include "tools/drive/unix_peer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace didud::sipe2e {
namespace {

using e2e::DidudRun;
using e2e::ReplyTimeoutMs;
using e2e::StartTimeoutMs;

constexpr const char* kServer = "127.0.0.1:5070";
constexpr const char* kPassword = "far-secret";
constexpr DWORD kRingMs = 2000;
constexpr int kScenarioEnded = 97;
// From the game's end to the last message of the call on the wire, on a loaded machine.
constexpr DWORD kCallOverTimeoutMs = 30000;

using drive::UnixPeer;
using drive::sipp::Count;
using drive::sipp::FirstTime;
using drive::sipp::Messages;

class SippTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { watcher_ = StartSuiteWatcher(); }
    static void TearDownTestSuite() { EndSuiteWatcher(watcher_); }

    void SetUp() override {
        scratch_ = Env("DIDUD_SIP_SCRATCH");
        scenarios_ = Env("DIDUD_SIP_SCENARIOS");
        ASSERT_FALSE(scratch_.empty()) << "run through tests/sip_e2e/netns-run.sh";
        ASSERT_NE(watcher_, nullptr) << "watcher-sim did not start";
        dir_ = drive::ScratchDir::WithProgram("didud-sip-e2e");
        ASSERT_NE(dir_, nullptr);
    }

    void TearDown() override {
        if (run_ && main_ != nullptr) {
            run_->CloseWithButton(main_);
        }
        if (HasFailure()) {
            ADD_FAILURE() << "didud's log:\n"
                          << drive::ReadWholeFile(dir_->File("log.txt")).value_or("(none)")
                          << "\nSIPp:\n"
                          << (sipp_ ? sipp_->Output() : "") << "\n"
                          << Trace();
        }
        run_.reset();
        sipp_.reset();
        dir_.reset();
    }

    std::string Trace() const { return sipp_ ? drive::sipp::Trace(*sipp_) : ""; }

    // SIPp plays `scenario` on 127.0.0.1:5070; `extra` adds command-line options.
    void StartSipp(const std::string& scenario, const std::string& extra = {}) {
        sipp_ = drive::sipp::Start(scratch_, scenarios_, scenario, extra);
        ASSERT_NE(sipp_, nullptr);
    }

    // didud.exe on the SIP line at 127.0.0.1:5070, checked by OPTIONS (no registration).
    // A game in progress in the watcher.
    void GameRuns() {
        watcher_->SendLine("address 10.0.0.7:27015");
        watcher_->SendLine("state In game");
        watcher_->SendLine("enable");
        watcher_->SkipToEnd();
    }

    void StartDidud() {
        GameRuns();
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kRingMs));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("SipServer", std::string(kServer)));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
        ASSERT_TRUE(drive::SetSetting("SipRegister", DWORD{0}));
        ASSERT_TRUE(drive::SetSealedSetting("SipPassword", kPassword));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        EXPECT_TRUE(drive::WaitUntil(
            [this] { return drive::ControlText(main_, IDC_MAIN_SKYPE_CAPTION) == "SIP :"; },
            ReplyTimeoutMs));
        ASSERT_TRUE(WaitUntilArmable(main_, StartTimeoutMs));
    }

    // Arms the alert and ends the game: the call goes out.
    void AlertNow() { ArmAndEndGame(main_, *watcher_); }

    // The scenario's end. Each scenario stops SIPp at once when its call has gone through every
    // step it expects; SIPp then exits with its code for an end asked by the scenario (97).
    // A missing or unexpected message leaves it waiting (or failing) instead.
    void ExpectScenarioPassed(DWORD timeoutMs = 20000) {
        const auto code = sipp_->WaitForExit(timeoutMs);
        ASSERT_TRUE(code.has_value()) << "SIPp still waits";
        EXPECT_EQ(*code, kScenarioEnded);
    }

    std::string Log() const { return drive::ReadWholeFile(dir_->File("log.txt")).value_or(""); }
    // The program has handled everything that reached it so far (a last response, and the
    // call's end it then reports to itself) once it has read the watcher again: its timers run
    // only while no posted message waits before them.
    void CatchUp() {
        const std::string state = "Check " + std::to_string(++catchUps_);
        watcher_->SendLine("state " + state);
        EXPECT_TRUE(drive::WaitUntil(
            [&] { return drive::ControlText(main_, IDC_MAIN_GAME_STATE) == state; },
            ReplyTimeoutMs));
    }
    // The program writes its log in blocks: the whole of it is there once the program closed.
    // What it is still busy with when "Close" is clicked is left out, so it catches up first.
    void Close() {
        if (run_ && main_ != nullptr) {
            CatchUp();
            EXPECT_TRUE(run_->CloseWithButton(main_));
        }
        main_ = nullptr;
    }
    bool Logged(const std::string& text) {
        Close();
        return Log().find(text) != std::string::npos;
    }

    void Run(const std::string& scenario, const std::string& extra = {}) {
        StartSipp(scenario, extra);
        StartDidud();
        AlertNow();
    }

    static std::unique_ptr<drive::ChildProcess> watcher_;
    std::string scratch_;
    std::string scenarios_;
    std::unique_ptr<drive::ScratchDir> dir_;
    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
    int catchUps_ = 0;
    std::unique_ptr<UnixPeer> sipp_;
};

std::unique_ptr<drive::ChildProcess> SippTest::watcher_;

// Rings, and is cancelled the ring time after the first 180.
TEST_F(SippTest, RingingIsCancelledAfterTheRingTime) {
    Run("ring_cancel.xml");
    ExpectScenarioPassed();
    const auto messages = Messages(Trace());
    const auto ringing = FirstTime(messages, "SIP/2.0 180");
    const auto cancel = FirstTime(messages, "CANCEL ");
    ASSERT_TRUE(ringing && cancel);
    const double ringSeconds = *cancel - *ringing;
    EXPECT_GT(ringSeconds, kRingMs / 1000.0 - 0.2);
    EXPECT_LT(ringSeconds, kRingMs / 1000.0 + 1.5);
    EXPECT_EQ(Count(messages, "INVITE "), 1);
    EXPECT_TRUE(Logged("Skype.CallInfo : RINGING"));
    EXPECT_TRUE(Logged("Skype.CallInfo : FINISHED"));
}

TEST_F(SippTest, EarlyMediaStartsTheRingTimeToo) {
    Run("early_media_cancel.xml");
    // SIPp takes its time to leave after a session progress with SDP.
    ExpectScenarioPassed(40000);
    EXPECT_TRUE(Logged("Skype.CallInfo : EARLYMEDIA"));
    EXPECT_TRUE(Logged("Skype.CallInfo : FINISHED"));
}

TEST_F(SippTest, A401ChallengeIsAnsweredWithTheRightDigest) {
    Run("auth_401.xml");
    ExpectScenarioPassed(); // SIPp checked the Authorization header itself
    const auto messages = Messages(Trace());
    EXPECT_EQ(Count(messages, "INVITE "), 2);
    EXPECT_EQ(Log().find(kPassword), std::string::npos) << "the password is never logged";
}

TEST_F(SippTest, A407ChallengeIsAnsweredWithProxyAuthorization) {
    Run("auth_407.xml");
    ExpectScenarioPassed();
    const std::string trace = Trace();
    const auto header = trace.find("Proxy-Authorization: Digest");
    ASSERT_NE(header, std::string::npos);
    const std::string line = trace.substr(header, trace.find('\n', header) - header);
    for (const char* part : {"username=\"didud\"", "realm=\"far.example\"", "qop=auth",
                             "opaque=\"op4que-7\"", "nc=00000001", "cnonce=", "response="}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
}

TEST_F(SippTest, AnAnsweredCallIsAcknowledgedAndHungUpAtOnce) {
    Run("answer_bye.xml");
    ExpectScenarioPassed();
    EXPECT_TRUE(Logged("Skype.CallInfo : INPROGRESS"));
}

// Final refusals: each ends the call with its status word; SIPp gets its ACK.
TEST_F(SippTest, FinalRefusalsEndTheCallWithTheirStatus) {
    const struct {
        const char* code;
        const char* status;
    } cases[] = {{"486", "BUSY"},
                 {"603", "REFUSED"},
                 {"403", "REFUSED"},
                 {"404", "FAILED"},
                 {"503", "FAILED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Run(std::string("final_") + c.code + ".xml");
        ExpectScenarioPassed();
        EXPECT_TRUE(Logged(std::string("Skype.CallInfo : ") + c.status));
        Close();
        run_.reset();
        sipp_.reset();
        if (HasFailure()) {
            return;
        }
    }
}

// The CANCEL's 200 ends its retransmissions; the crossing 200 is ACKed, then the BYE goes once.
TEST_F(SippTest, ACancelCrossingTheAnswerIsFollowedByAckAndBye) {
    Run("cancel_crosses_ok.xml");
    ExpectScenarioPassed();
    const auto messages = Messages(Trace());
    EXPECT_EQ(Count(messages, "CANCEL "), 1);
    EXPECT_EQ(Count(messages, "ACK "), 1);
    EXPECT_EQ(Count(messages, "BYE "), 1);
    EXPECT_TRUE(Logged("Skype.CallInfo : FINISHED"));
}

TEST_F(SippTest, TheFarEndHangingUpIsAnswered) {
    Run("far_end_bye.xml");
    ExpectScenarioPassed();
}

// Nothing answers: the INVITE is sent again with Timer A doubling from 500 ms until Timer B
// gives up at 32 s; no CANCEL goes out for a call that never had a provisional response.
TEST_F(SippTest, NoAnswerRetransmitsThenGivesUpWithoutCancel) {
    Run("no_answer.xml");
    ExpectScenarioPassed(45000);
    const auto messages = Messages(Trace());
    EXPECT_EQ(Count(messages, "INVITE "), 7);
    EXPECT_EQ(Count(messages, "CANCEL "), 0);
    // The program's safety hang-up came first (30 s): the call is over, as asked, at Timer B.
    EXPECT_TRUE(Logged("No answer from 127.0.0.1:5070"));
    EXPECT_TRUE(Logged("Skype.CallInfo : FINISHED"));
}

// The provider and the phone: kamailio on 127.0.0.1:5080 asks for digest credentials for
// REGISTER (401) and INVITE (407); baresip is the user's mobile, registered there as "mobile".
// ZAF Didud registers as "didud" and its call for the game's end rings baresip.
class ProviderTest : public SippTest {
protected:
    void StartProvider(bool autoAnswer) {
        std::string error;
        auto provider = drive::StartSipProvider(scratch_ + "/provider", Env("DIDUD_SIP_PEERS"),
                                                autoAnswer, error);
        ASSERT_NE(provider, nullptr) << error;
        kamailio_ = std::move(provider->kamailio);
        phone_ = std::move(provider->phone);
    }

    // The methods of the requests the program sent, in the order kamailio logged them ("in
    // <method> <uri> from <address> cseq <n>"); the phone sends from 127.0.0.1:5090, every
    // other sender is the program.
    std::vector<std::string> ProgramRequests() const {
        std::vector<std::string> methods;
        std::istringstream in(kamailio_->Output());
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find("kamailio: in ");
            if (at == std::string::npos ||
                line.find(" from 127.0.0.1:5090 ") != std::string::npos) {
                continue;
            }
            const auto method = at + 13;
            methods.push_back(line.substr(method, line.find(' ', method) - method));
        }
        return methods;
    }

    // True when kamailio relayed a response with `code` to `method` from the phone.
    bool PhoneReplied(const std::string& code, const std::string& method) const {
        const std::regex reply("kamailio: reply " + code + " .* for " + method +
                               " from 127\\.0\\.0\\.1:5090");
        return std::regex_search(kamailio_->Output(), reply);
    }

    // True when, after the program's last INVITE, kamailio got `methods` from it in this order.
    bool ProgramSentAfterItsInvite(std::initializer_list<const char*> methods) const {
        const auto sent = ProgramRequests();
        const auto lastInvite = std::find(sent.rbegin(), sent.rend(), "INVITE");
        if (lastInvite == sent.rend()) {
            return false;
        }
        auto next = lastInvite.base();
        for (const char* method : methods) {
            next = std::find(next, sent.end(), method);
            if (next == sent.end()) {
                return false;
            }
            ++next;
        }
        return true;
    }

    void StartRegisteredDidud() {
        GameRuns();
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kRingMs));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("SipServer", std::string("127.0.0.1:5080")));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
        ASSERT_TRUE(drive::SetSealedSetting("SipPassword", drive::kSipProviderPassword));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        ASSERT_TRUE(WaitUntilArmable(main_, StartTimeoutMs));
    }

    void TearDown() override {
        if (HasFailure()) {
            ADD_FAILURE() << "baresip:\n"
                          << (phone_ ? phone_->Output() : "") << "\nkamailio:\n"
                          << (kamailio_ ? kamailio_->Output() : "");
        }
        SippTest::TearDown();
        phone_.reset();
        kamailio_.reset();
    }

    std::unique_ptr<UnixPeer> kamailio_;
    std::unique_ptr<UnixPeer> phone_;
};

TEST_F(ProviderTest, TheAlertRingsThePhoneForTheRingTimeUnanswered) {
    StartProvider(false);
    StartRegisteredDidud();
    demo::LineWatch timeline;
    timeline.Add(
        "didud", [this] { return Log(); },
        [](const std::string& l) {
            return demo::ContainsAny(
                l, {"SIP ", "Skype.CallInfo", "Tmr.", "Alertcb", "Exiting the program"});
        });
    timeline.Add(
        "kamailio", [this] { return kamailio_->Output(); },
        [](const std::string& l) { return demo::ContainsAny(l, {"kamailio: "}); });
    timeline.Add(
        "baresip", [this] { return phone_->Output(); },
        [](const std::string& l) {
            return demo::ContainsAny(
                l, {"Incoming call", "session closed", "Call established", "call: ", "terminated"});
        });
    timeline.Start();
    AlertNow();
    // The call is over on the wire once the program has ACKed the final response to its
    // cancelled INVITE (the 487 the phone sent through kamailio).
    EXPECT_TRUE(timeline.PollUntil(
        [&] {
            return ProgramSentAfterItsInvite({"CANCEL", "ACK"});
        },
        kCallOverTimeoutMs));
    // The program's last lines reach its log when it closes.
    Close();
    timeline.PollUntil([&] { return timeline.Saw("didud", "Exiting the program"); }, 3000);
    EXPECT_TRUE(PhoneReplied("180", "INVITE"));
    EXPECT_TRUE(timeline.Saw("didud", "Skype.CallInfo : RINGING"));
    EXPECT_TRUE(timeline.Saw("didud", "over: Rang for 2 s and hung up"));
    EXPECT_FALSE(PhoneReplied("200", "INVITE")) << "nobody answered";
    EXPECT_EQ(Log().find(drive::kSipProviderPassword), std::string::npos)
        << "the password is never logged";
    if (HasFailure()) {
        std::printf("\nWhat the program and the peers said, as first seen:\n");
        for (const demo::TimelineEvent& event : timeline.Events()) {
            std::printf("  %s\n", demo::FormatEvent(event).c_str());
        }
    }
}

TEST_F(ProviderTest, AnAutoAnsweringPhoneIsHungUpAtOnce) {
    StartProvider(true);
    StartRegisteredDidud();
    AlertNow();
    // The phone's answer went through kamailio; the program ACKed it and hung up at once. The
    // phone's own account of the call may come later than the hang-up, or not at all.
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            return ProgramSentAfterItsInvite({"ACK", "BYE"});
        },
        kCallOverTimeoutMs));
    EXPECT_TRUE(PhoneReplied("200", "INVITE")) << "answered";
    EXPECT_TRUE(Logged("Skype.CallInfo : INPROGRESS"));
    EXPECT_TRUE(Logged("SIP sent BYE"));
}

} // namespace
} // namespace didud::sipe2e
