// The SIP line end to end: the real didud.exe beside watcher-sim, and SIPp as the far end on
// 127.0.0.1 playing one scenario per test. The whole run is inside a network namespace with
// only loopback (see netns-run.sh). Each test arms the alert, ends the game and checks what
// SIPp saw (its scenario passes or fails on its own) and what the program logged.

#include "tests/e2e/e2e_kit.h"
#include "tests/sip_e2e/unix_peer.h"

#include <dpapi.h>

#include <cstdlib>
#include <regex>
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

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The password sealed for this user, as the options dialog would store it.
std::string SealedHex(const std::string& clear) {
    DATA_BLOB in{static_cast<DWORD>(clear.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

bool SetBinarySetting(const std::string& name, const std::string& bytes) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, drive::SettingsKeyPath, 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = RegSetValueExA(key, name.c_str(), 0, REG_BINARY,
                                   reinterpret_cast<const BYTE*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The start lines of the messages in a SIPp trace, each with the time it was logged.
struct TracedMessage {
    double seconds;
    std::string startLine;
};
std::vector<TracedMessage> Messages(const std::string& trace) {
    std::vector<TracedMessage> messages;
    static const std::regex stamp(R"(^-+ \d{4}-\d\d-\d\d\s+(\d\d):(\d\d):(\d\d\.\d+))");
    static const std::regex start(R"(^(SIP/2\.0 \d{3}.*|[A-Z]+ sip:.* SIP/2\.0)\r?$)");
    double now = 0;
    std::istringstream in(trace);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, stamp)) {
            now = std::stoi(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stod(m[3]);
        } else if (std::regex_match(line, m, start)) {
            std::string text = m[1];
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            messages.push_back({now, text});
        }
    }
    return messages;
}

int Count(const std::vector<TracedMessage>& messages, const std::string& prefix) {
    int n = 0;
    for (const auto& m : messages) {
        n += m.startLine.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

std::optional<double> FirstTime(const std::vector<TracedMessage>& messages,
                                const std::string& prefix) {
    for (const auto& m : messages) {
        if (m.startLine.rfind(prefix, 0) == 0) {
            return m.seconds;
        }
    }
    return std::nullopt;
}

class SippTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        watcher_ = drive::ChildProcess::Start(drive::BesideThisProgram("watcher-sim.exe")).release();
        if (watcher_ != nullptr && !watcher_->WaitForLine("ready", StartTimeoutMs)) {
            std::unique_ptr<drive::ChildProcess> owner(watcher_);
            watcher_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (watcher_ != nullptr) {
            watcher_->QuitOrKill("quit", 5000);
        }
        std::unique_ptr<drive::ChildProcess> owner(watcher_);
        watcher_ = nullptr;
    }

    void SetUp() override {
        scratch_ = Env("DIDUD_SIP_SCRATCH");
        scenarios_ = Env("DIDUD_SIP_SCENARIOS");
        ASSERT_FALSE(scratch_.empty()) << "run through tests/sip_e2e/netns-run.sh";
        ASSERT_NE(watcher_, nullptr) << "watcher-sim did not start";
        watcher_->SendLine("address 10.0.0.7:27015");
        watcher_->SendLine("state In game");
        watcher_->SendLine("enable");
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

    std::string Trace() const { return sipp_ ? ReadText(sipp_->Base() + ".msg") : ""; }

    // SIPp plays `scenario` on 127.0.0.1:5070; `extra` adds command-line options.
    void StartSipp(const std::string& scenario, const std::string& extra = {}) {
        const std::string name = scenario.substr(0, scenario.find('.'));
        const std::string base = scratch_ + "/" + name;
        sipp_ = UnixPeer::Start(scratch_, name,
                                "sipp -sf '" + scenarios_ + "/" + scenario +
                                    "' -i 127.0.0.1 -p 5070 -nostdin -timeout 60 -trace_msg "
                                    "-message_file '" + base + ".msg' " + extra);
        ASSERT_NE(sipp_, nullptr);
    }

    // didud.exe on the SIP line at 127.0.0.1:5070, checked by OPTIONS (no registration).
    void StartDidud() {
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kRingMs));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("SipServer", std::string(kServer)));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
        ASSERT_TRUE(drive::SetSetting("SipRegister", DWORD{0}));
        const std::string sealed = SealedHex(kPassword);
        ASSERT_FALSE(sealed.empty());
        ASSERT_TRUE(SetBinarySetting("SipPassword", sealed));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        EXPECT_EQ(drive::ControlText(main_, IDC_MAIN_SKYPE_CAPTION), "SIP :");
        ASSERT_TRUE(drive::WaitUntil(
            [this] {
                return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS) == "ready" &&
                       drive::IsControlEnabled(main_, IDC_MAIN_DIDUD);
            },
            StartTimeoutMs))
            << "status: " << drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS);
    }

    // Arms the alert and ends the game: the call goes out.
    void AlertNow() {
        ASSERT_TRUE(drive::ClickButton(main_, IDC_MAIN_DIDUD));
        watcher_->SkipToEnd();
        watcher_->SendLine("disable");
        ASSERT_TRUE(watcher_->WaitForLine("1010 disabled", ReplyTimeoutMs));
    }

    // The scenario's end; SIPp's exit code 0 means every message came as it expects.
    void ExpectScenarioPassed(DWORD timeoutMs = 20000) {
        const auto code = sipp_->WaitForExit(timeoutMs);
        ASSERT_TRUE(code.has_value()) << "SIPp still waits";
        EXPECT_EQ(*code, 0);
    }

    std::string Log() const { return drive::ReadWholeFile(dir_->File("log.txt")).value_or(""); }
    bool WaitForLog(const std::string& text, DWORD timeoutMs = ReplyTimeoutMs) const {
        return drive::WaitUntil([&] { return Log().find(text) != std::string::npos; },
                                timeoutMs);
    }

    void Run(const std::string& scenario, const std::string& extra = {}) {
        StartSipp(scenario, extra);
        StartDidud();
        AlertNow();
    }

    static drive::ChildProcess* watcher_;
    std::string scratch_;
    std::string scenarios_;
    std::unique_ptr<drive::ScratchDir> dir_;
    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
    std::unique_ptr<UnixPeer> sipp_;
};

drive::ChildProcess* SippTest::watcher_ = nullptr;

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
    EXPECT_TRUE(WaitForLog("Skype.CallInfo : RINGING"));
    EXPECT_TRUE(WaitForLog("Skype.CallInfo : FINISHED"));
}

TEST_F(SippTest, EarlyMediaStartsTheRingTimeToo) {
    Run("early_media_cancel.xml");
    ExpectScenarioPassed();
    EXPECT_TRUE(WaitForLog("Skype.CallInfo : EARLYMEDIA"));
    EXPECT_TRUE(WaitForLog("Skype.CallInfo : FINISHED"));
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
    EXPECT_TRUE(WaitForLog("Skype.CallInfo : INPROGRESS"));
}

// Final refusals: each ends the call with its status word; SIPp gets its ACK.
TEST_F(SippTest, FinalRefusalsEndTheCallWithTheirStatus) {
    const struct {
        const char* code;
        const char* reason;
        const char* status;
    } cases[] = {{"486", "Busy Here", "BUSY"},
                 {"603", "Decline", "REFUSED"},
                 {"403", "Forbidden", "REFUSED"},
                 {"404", "Not Found", "FAILED"},
                 {"503", "Service Unavailable", "FAILED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Run("final.xml", std::string("-set code ") + c.code + " -set reason '" + c.reason + "'");
        ExpectScenarioPassed();
        EXPECT_TRUE(WaitForLog(std::string("Skype.CallInfo : ") + c.status));
        if (run_ && main_ != nullptr) {
            run_->CloseWithButton(main_);
        }
        run_.reset();
        main_ = nullptr;
        sipp_.reset();
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(SippTest, ACancelCrossingTheAnswerIsFollowedByAckAndBye) {
    Run("cancel_crosses_ok.xml");
    ExpectScenarioPassed();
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
    EXPECT_TRUE(WaitForLog("Skype.CallInfo : FAILED", 5000));
}

} // namespace
} // namespace didud::sipe2e
