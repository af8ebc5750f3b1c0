// The SIP line where users are, against real peers (run through net-rows-run.sh): behind a
// masquerading NAT that forgets idle UDP mappings, at a provider that takes INVITEs only from
// the address and port that registered; and a provider reached by a name with two SRV targets
// whose first is dead. kamailio and the phone (baresip) run in the provider's namespace.

#include "tests/sip_e2e/sip_e2e_kit.h"
#include "tools/drive/unix_peer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace didud::sipe2e {
namespace {

using drive::UnixPeer;
using e2e::DidudRun;
using e2e::ReplyTimeoutMs;
using e2e::StartTimeoutMs;

constexpr const char* kPassword = "didud-secret";
constexpr DWORD kRingMs = 2000;
constexpr DWORD kCallOverTimeoutMs = 30000;

class NetRowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { watcher_ = StartSuiteWatcher(); }
    static void TearDownTestSuite() { EndSuiteWatcher(watcher_); }

    void SetUp() override {
        scratch_ = Env("DIDUD_SIP_SCRATCH");
        netns_ = Env("DIDUD_PROVIDER_NETNS");
        ASSERT_FALSE(scratch_.empty() || netns_.empty()) << "run through net-rows-run.sh";
        ASSERT_NE(watcher_, nullptr) << "watcher-sim did not start";
        dir_ = drive::ScratchDir::WithProgram("didud-sip-net");
        ASSERT_NE(dir_, nullptr);
        StartProvider();
    }

    void TearDown() override {
        if (run_ && main_ != nullptr) {
            run_->CloseWithButton(main_);
        }
        if (HasFailure()) {
            ADD_FAILURE() << "didud's log:\n"
                          << drive::ReadWholeFile(dir_->File("log.txt")).value_or("(none)")
                          << "\nkamailio:\n"
                          << (kamailio_ ? kamailio_->Output() : "") << "\nbaresip:\n"
                          << (phone_ ? phone_->Output() : "");
        }
        run_.reset();
        phone_.reset();
        kamailio_.reset();
        dir_.reset();
    }

    // kamailio on 10.0.0.2:5080 (and 127.0.0.1:5080 for the phone), baresip registered there
    // as "mobile", both in the provider's namespace.
    void StartProvider() {
        const std::string dir = scratch_ + "/provider";
        CreateDirectoryA(drive::WindowsPath(dir).c_str(), nullptr);
        const std::string peers = Env("DIDUD_SIP_PEERS");
        std::string config = drive::ReadText(peers + "/kamailio-nat.cfg");
        ASSERT_FALSE(config.empty());
        ReplaceAll(config, "SIP_PORT", "5080");
        ReplaceAll(config, "CTL_SOCKET", dir + "/kamailio.ctl");
        ReplaceAll(config, "DIDUD_PASSWORD", kPassword);
        ASSERT_TRUE(WriteText(dir + "/kamailio.cfg", config));
        const std::string inProvider = "nsenter --net=" + netns_ + " ";
        kamailio_ = UnixPeer::Start(dir, "kamailio",
                                    inProvider + "kamailio -f '" + dir + "/kamailio.cfg' -E -DD");
        ASSERT_NE(kamailio_, nullptr);

        const std::string phone = dir + "/phone";
        CreateDirectoryA(drive::WindowsPath(phone).c_str(), nullptr);
        std::string baresip = drive::ReadText(peers + "/baresip.config");
        ASSERT_FALSE(baresip.empty());
        ReplaceAll(baresip, "PHONE_DIR", phone);
        ASSERT_TRUE(WriteText(phone + "/config", baresip));
        ASSERT_TRUE(WriteText(phone + "/accounts", "<sip:mobile@127.0.0.1:5080>;auth_pass="
                                                   "mobile-secret;regint=60;answermode=manual\n"));
        phone_ = UnixPeer::Start(dir, "baresip",
                                 inProvider + "baresip -f '" + phone + "' -v < /dev/null");
        ASSERT_NE(phone_, nullptr);
        ASSERT_TRUE(kamailio_->WaitForOutput("kamailio: registered mobile ", 15000))
            << "the phone did not register";
    }

    void StartDidud(const std::string& server, DWORD readyTimeoutMs) {
        watcher_->SendLine("address 10.0.0.7:27015");
        watcher_->SendLine("state In game");
        watcher_->SendLine("enable");
        watcher_->SkipToEnd();
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kRingMs));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("SipServer", server));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
        ASSERT_TRUE(drive::SetSealedSetting("SipPassword", kPassword));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        ASSERT_TRUE(WaitUntilArmable(main_, readyTimeoutMs));
    }

    void AlertNow() { ArmAndEndGame(main_, *watcher_); }

    // The methods of the program's requests as kamailio logged them (the phone is
    // 127.0.0.1:5090; every other sender is the program).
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
    bool ProgramSent(const std::vector<std::string>& inOrder) const {
        const auto sent = ProgramRequests();
        auto next = sent.begin();
        for (const std::string& method : inOrder) {
            next = std::find(next, sent.end(), method);
            if (next == sent.end()) {
                return false;
            }
            ++next;
        }
        return true;
    }
    bool KamailioSaid(const std::string& pattern) const {
        return std::regex_search(kamailio_->Output(), std::regex(pattern));
    }

    // The alert rings the phone through the provider and is cancelled after the ring time.
    void AlertRingsThePhone() {
        AlertNow();
        EXPECT_TRUE(drive::WaitUntil(
            [&] {
                return ProgramSent({"INVITE", "CANCEL", "ACK"});
            },
            kCallOverTimeoutMs));
        EXPECT_TRUE(KamailioSaid("kamailio: reply 180 .* for INVITE from 127\\.0\\.0\\.1:5090"));
        EXPECT_FALSE(KamailioSaid("not where didud registered"));
        EXPECT_TRUE(drive::WaitUntil(
            [&] { return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS) == "ready"; },
            ReplyTimeoutMs))
            << "the line is back to ready";
    }

    static std::unique_ptr<drive::ChildProcess> watcher_;
    std::string scratch_;
    std::string netns_;
    std::unique_ptr<drive::ScratchDir> dir_;
    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
    std::unique_ptr<UnixPeer> kamailio_;
    std::unique_ptr<UnixPeer> phone_;
};

std::unique_ptr<drive::ChildProcess> NetRowsTest::watcher_;

// The registrar sees the NAT's address and port: the line registers that as its Contact, keeps
// the mapping open while idle for three of the NAT's timeouts, and the alert still rings.
TEST_F(NetRowsTest, BehindANatTheAlertStillRingsAfterIdlingThreeMappingTimeouts) {
    StartDidud("10.0.0.2:5080", StartTimeoutMs);
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            return KamailioSaid("registered didud from 10\\.0\\.0\\.1:(6[01][0-9]{3}) contact "
                                "<sip:didud@10\\.0\\.0\\.1:\\1>");
        },
        ReplyTimeoutMs))
        << "registered with the address the NAT shows";
    const int timeoutS = std::atoi(Env("DIDUD_NAT_TIMEOUT_S").c_str());
    ASSERT_GT(timeoutS, 0);
    drive::PumpFor(static_cast<DWORD>(timeoutS) * 3000 + 5000);
    AlertRingsThePhone();
}

// pbx.test has two SRV targets; the first (priority 10) answers nothing. The line moves on to
// the second after the REGISTER's Timer F, registers there, and the alert goes through it.
TEST_F(NetRowsTest, ANameWithTwoSrvTargetsTheFirstDeadGoesThroughTheSecond) {
    StartDidud("pbx.test", 32000 + StartTimeoutMs + 15000);
    EXPECT_TRUE(KamailioSaid("registered didud from 10\\.0\\.0\\.1:"));
    AlertRingsThePhone();
    run_->CloseWithButton(main_);
    main_ = nullptr;
    const std::string log = drive::ReadWholeFile(dir_->File("log.txt")).value_or("");
    EXPECT_NE(log.find("no answer from the server: trying the next server"), std::string::npos);
}

} // namespace
} // namespace didud::sipe2e
