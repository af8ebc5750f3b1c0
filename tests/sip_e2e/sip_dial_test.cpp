// The number to call end to end: the real didud.exe on the SIP line, registered at kamailio, a
// provider that sends each call to the phone registered under the dialled user part (as a home
// router or a PBX does), and one phone per kind of number to call. Each row stores a number to
// call (and no phone number), arms the alert, ends the game, and checks that the phone
// registered under that number rang, was cancelled after the ring time and is idle again, and
// that no other phone rang. The phones: baresip, and the command-line phones of linphone and of
// twinkle, two phones on other SIP stacks. Everything runs inside a network namespace with only
// loopback (netns-run.sh); the phones' configurations keep them there (no STUN, no DNS, no account
// server).

#include "tests/sip_e2e/sip_e2e_kit.h"
#include "tools/drive/sip_provider.h"
#include "tools/drive/unix_peer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace didud::sipe2e {
namespace {

using drive::UnixPeer;
using e2e::DidudRun;
using e2e::ReplyTimeoutMs;
using e2e::StartTimeoutMs;

constexpr const char* kServer = "127.0.0.1:5080";
constexpr const char* kPhonePassword = "phone-secret";
constexpr DWORD kRingMs = 2000;
// From the game's end to the phone being idle again, on a loaded machine.
constexpr DWORD kCallOverTimeoutMs = 30000;

void MakeDir(const std::string& unixPath) {
    CreateDirectoryA(drive::WindowsPath(unixPath).c_str(), nullptr);
}

// A phone of the table: the SIP stack it runs on, the user it registers as, its SIP port, and
// what it prints when a call comes in and when the call is over.
struct PhoneKind {
    const char* program;
    const char* rings;
    const char* idle;
};
constexpr PhoneKind kBaresip{"baresip", "Incoming call", "session closed"};
constexpr PhoneKind kLinphone{"linphonec", "Receiving new incoming call", "ended"};
constexpr PhoneKind kTwinkle{"twinkle-console", "incoming call", "far end cancelled"};

struct Phone {
    const char* user;
    int port;
    const PhoneKind* kind;
};
// Ten ports apart: baresip takes the next ones for SIP over TCP and TLS.
constexpr Phone kPhones[] = {
    {"**610", 5090, &kBaresip},     // a home router's handset
    {"1001", 5100, &kBaresip},      // a PBX extension
    {"030123456", 5110, &kBaresip}, // a number in its national form
    {"kitchen", 5120, &kBaresip},   // reached by its whole SIP address
    {"2002", 5130, &kLinphone},     // another SIP stack
    {"2003", 5140, &kTwinkle},      // and a third
};

// The provider and every phone, started once for all the rows.
class Peers {
public:
    bool Start(const std::string& dir, const std::string& peersDir, std::string& error) {
        MakeDir(dir);
        std::string config = drive::ReadText(peersDir + "/kamailio-dial.cfg");
        if (config.empty()) {
            error = "no kamailio-dial.cfg in " + peersDir;
            return false;
        }
        ReplaceAll(config, "SIP_PORT", "5080");
        ReplaceAll(config, "CTL_SOCKET", dir + "/kamailio.ctl");
        ReplaceAll(config, "DIDUD_PASSWORD", drive::kSipProviderPassword);
        ReplaceAll(config, "PHONE_PASSWORD", kPhonePassword);
        if (!WriteText(dir + "/kamailio.cfg", config) ||
            !(kamailio = UnixPeer::Start(dir, "kamailio",
                                         "kamailio -f '" + dir + "/kamailio.cfg' -E -DD"))) {
            error = "cannot start kamailio in " + dir;
            return false;
        }
        for (const Phone& phone : kPhones) {
            auto peer = phone.kind == &kBaresip    ? StartBaresip(dir, peersDir, phone)
                        : phone.kind == &kLinphone ? StartLinphone(dir, peersDir, phone)
                                                   : StartTwinkle(dir, peersDir, phone);
            if (!peer) {
                error = std::string("cannot start ") + phone.kind->program + " for " + phone.user;
                return false;
            }
            phones.emplace(phone.user, std::move(peer));
        }
        // Callable once the provider holds each phone's registration (kamailio's own line).
        for (const Phone& phone : kPhones) {
            if (!kamailio->WaitForOutput(std::string("kamailio: registered ") + phone.user + " ",
                                         20000)) {
                error = std::string("the phone ") + phone.user + " did not register:\n" +
                        phones[phone.user]->Output() + kamailio->Output();
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<UnixPeer> kamailio;
    std::map<std::string, std::unique_ptr<UnixPeer>> phones;

private:
    static std::string PhoneDir(const std::string& dir, const Phone& phone) {
        return dir + "/phone-" + std::to_string(phone.port);
    }
    // Twenty ports of RTP (and RTCP) for each phone, clear of the others'.
    static std::string RtpPort(const Phone& phone) {
        return std::to_string(20000 + (phone.port - 5090) * 2);
    }
    static std::string FillPhone(std::string text, const Phone& phone) {
        ReplaceAll(text, "PHONE_USER", phone.user);
        ReplaceAll(text, "PHONE_PASSWORD", kPhonePassword);
        ReplaceAll(text, "PHONE_RTP_PORT", RtpPort(phone));
        ReplaceAll(text, "PHONE_PORT", std::to_string(phone.port));
        ReplaceAll(text, "PROVIDER", kServer);
        return text;
    }

    static std::unique_ptr<UnixPeer> StartBaresip(const std::string& dir,
                                                  const std::string& peersDir, const Phone& phone) {
        const std::string home = PhoneDir(dir, phone);
        MakeDir(home);
        std::string config = drive::ReadText(peersDir + "/baresip.config");
        ReplaceAll(config, "PHONE_DIR", home);
        ReplaceAll(config, "127.0.0.1:5090", "127.0.0.1:" + std::to_string(phone.port));
        const std::string account = std::string("<sip:") + phone.user + "@" + kServer +
                                    ">;auth_pass=" + kPhonePassword +
                                    ";regint=60;answermode=manual\n";
        if (config.empty() || !WriteText(home + "/config", config) ||
            !WriteText(home + "/accounts", account)) {
            return nullptr;
        }
        return UnixPeer::Start(dir, "phone-" + std::to_string(phone.port),
                               "baresip -f '" + home + "' -v < /dev/null");
    }

    // linphonec keeps its state under $HOME and quits at the end of its input: its home is its
    // own folder, its input is held open by hold-stdin.sh, and its output goes out line by line
    // (stdbuf) for the test to read as it comes.
    static std::unique_ptr<UnixPeer>
    StartLinphone(const std::string& dir, const std::string& peersDir, const Phone& phone) {
        const std::string home = PhoneDir(dir, phone);
        MakeDir(home);
        MakeDir(home + "/.local");
        MakeDir(home + "/.local/share");
        MakeDir(home + "/.local/share/linphone");
        const std::string config = FillPhone(drive::ReadText(peersDir + "/linphonerc"), phone);
        if (config.empty() || !WriteText(home + "/linphonerc", config)) {
            return nullptr;
        }
        return UnixPeer::Start(dir, "phone-" + std::to_string(phone.port),
                               "env HOME='" + home + "' sh '" + peersDir +
                                   "/hold-stdin.sh' stdbuf -oL linphonec -c '" + home +
                                   "/linphonerc' -d 1");
    }

    // twinkle's console phone keeps its profile and settings in $HOME/.twinkle and quits at the
    // end of its input, as linphonec does.
    static std::unique_ptr<UnixPeer> StartTwinkle(const std::string& dir,
                                                  const std::string& peersDir, const Phone& phone) {
        const std::string home = PhoneDir(dir, phone);
        MakeDir(home);
        MakeDir(home + "/.twinkle");
        const std::string profile = FillPhone(drive::ReadText(peersDir + "/twinkle.cfg"), phone);
        const std::string system = FillPhone(drive::ReadText(peersDir + "/twinkle.sys"), phone);
        if (profile.empty() || system.empty() ||
            !WriteText(home + "/.twinkle/phone.cfg", profile) ||
            !WriteText(home + "/.twinkle/twinkle.sys", system)) {
            return nullptr;
        }
        return UnixPeer::Start(dir, "phone-" + std::to_string(phone.port),
                               "env HOME='" + home + "' sh '" + peersDir +
                                   "/hold-stdin.sh' stdbuf -oL twinkle-console phone.cfg");
    }
};

struct DialRow {
    const char* name;
    const char* typed; // SipDialTarget, as the user typed it
    const char* phone; // the user the phone that must ring registered as
};

class DialTest : public ::testing::TestWithParam<DialRow> {
protected:
    static void SetUpTestSuite() {
        const std::string scratch = Env("DIDUD_SIP_SCRATCH");
        if (scratch.empty()) {
            return;
        }
        watcher_ = StartSuiteWatcher();
        peers_ = std::make_unique<Peers>();
        if (!peers_->Start(scratch + "/dial", Env("DIDUD_SIP_PEERS"), peersError_)) {
            std::printf("peers: %s\n", peersError_.c_str());
        }
    }
    static void TearDownTestSuite() {
        EndSuiteWatcher(watcher_);
        peers_.reset(); // each peer is ended as it goes
    }

    void SetUp() override {
        ASSERT_FALSE(Env("DIDUD_SIP_SCRATCH").empty()) << "run through tests/sip_e2e/netns-run.sh";
        ASSERT_NE(watcher_, nullptr) << "watcher-sim did not start";
        ASSERT_TRUE(peersError_.empty()) << peersError_;
        dir_ = drive::ScratchDir::WithProgram("didud-sip-dial");
        ASSERT_NE(dir_, nullptr);
        kamailioSeen_ = peers_->kamailio->Output().size();
        for (const auto& [user, phone] : peers_->phones) {
            phoneSeen_[user] = phone->Output().size();
        }
    }

    void TearDown() override {
        if (run_ && main_ != nullptr) {
            run_->CloseWithButton(main_);
        }
        // What the peers said is worth showing only once they had all started.
        if (HasFailure() && peersError_.empty()) {
            std::string phones;
            for (const auto& [user, phone] : peers_->phones) {
                phones += "phone " + user + ":\n" + Since(*phone, phoneSeen_[user]) + "\n";
            }
            const auto log = dir_ ? drive::ReadWholeFile(dir_->File("log.txt")) : std::nullopt;
            ADD_FAILURE() << "didud's log:\n"
                          << log.value_or("(none)") << "\nkamailio:\n"
                          << KamailioNow() << "\n"
                          << phones;
        }
        run_.reset();
        dir_.reset();
    }

    static std::string Since(const UnixPeer& peer, std::size_t seen) {
        const std::string all = peer.Output();
        return seen <= all.size() ? all.substr(seen) : all;
    }
    std::string KamailioNow() const { return Since(*peers_->kamailio, kamailioSeen_); }
    std::string PhoneNow(const std::string& user) const {
        return Since(*peers_->phones.at(user), phoneSeen_.at(user));
    }

    // True when kamailio relayed, in this row, a `code` to `method` sent from the phone's port.
    bool PhoneReplied(const Phone& phone, const std::string& code,
                      const std::string& method) const {
        const std::regex reply("kamailio: reply " + code + " .* for " + method +
                               " from 127\\.0\\.0\\.1:" + std::to_string(phone.port) + "\\b");
        return std::regex_search(KamailioNow(), reply);
    }

    // The program registered at the provider with a number to call and no phone number.
    void StartDidud(const std::string& typed) {
        watcher_->SendLine("address 10.0.0.7:27015");
        watcher_->SendLine("state In game");
        watcher_->SendLine("enable");
        watcher_->SkipToEnd();
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kRingMs));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("SipServer", std::string(kServer)));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string(drive::kSipProviderUser)));
        ASSERT_TRUE(drive::SetSealedSetting("SipPassword", drive::kSipProviderPassword));
        ASSERT_TRUE(drive::SetSetting("SipDialTarget", typed));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        ASSERT_TRUE(WaitUntilArmable(main_, StartTimeoutMs));
    }

    void AlertNow() { ArmAndEndGame(main_, *watcher_); }

    // The program's whole log is there once it has closed. What reached it last (the phone's
    // final answer, the call's end it then reports to itself) is handled before it reads the
    // watcher again: its timers run only while no posted message waits before them.
    std::string LogAfterClose() {
        if (run_ && main_ != nullptr) {
            const std::string state = "Check " + std::string(GetParam().name);
            watcher_->SendLine("state " + state);
            EXPECT_TRUE(drive::WaitUntil(
                [&] { return drive::ControlText(main_, IDC_MAIN_GAME_STATE) == state; },
                ReplyTimeoutMs));
            EXPECT_TRUE(run_->CloseWithButton(main_));
        }
        main_ = nullptr;
        return drive::ReadWholeFile(dir_->File("log.txt")).value_or("");
    }

    static std::unique_ptr<drive::ChildProcess> watcher_;
    static std::unique_ptr<Peers> peers_;
    static std::string peersError_;
    std::unique_ptr<drive::ScratchDir> dir_;
    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
    std::size_t kamailioSeen_ = 0;
    std::map<std::string, std::size_t> phoneSeen_;
};

std::unique_ptr<drive::ChildProcess> DialTest::watcher_;
std::unique_ptr<Peers> DialTest::peers_;
std::string DialTest::peersError_;

// Registered, rang, cancelled after the ring time, the phone idle again; no other phone rang.
TEST_P(DialTest, TheAlertRingsThePhoneRegisteredUnderTheNumberToCall) {
    const DialRow& row = GetParam();
    const Phone* target = nullptr;
    for (const Phone& phone : kPhones) {
        if (std::string(phone.user) == row.phone) {
            target = &phone;
        }
    }
    ASSERT_NE(target, nullptr);
    StartDidud(row.typed);
    EXPECT_NE(KamailioNow().find("kamailio: registered didud "), std::string::npos);
    AlertNow();
    // Over on the wire once the phone has answered the CANCEL's INVITE with its 487, and the
    // phone itself has said the call is over.
    const std::string idle = target->kind->idle;
    EXPECT_TRUE(drive::WaitUntil(
        [&] {
            return PhoneReplied(*target, "487", "INVITE") &&
                   PhoneNow(row.phone).find(idle) != std::string::npos;
        },
        kCallOverTimeoutMs))
        << "the phone is not idle again";
    EXPECT_TRUE(PhoneReplied(*target, "180", "INVITE")) << "it rang";
    EXPECT_NE(PhoneNow(row.phone).find(target->kind->rings), std::string::npos);
    EXPECT_NE(KamailioNow().find(std::string("kamailio: dialled ") + row.phone + "\n"),
              std::string::npos);
    for (const Phone& other : kPhones) {
        if (&other != target) {
            EXPECT_FALSE(PhoneReplied(other, "180", "INVITE")) << other.user << " rang too";
        }
    }
    const std::string log = LogAfterClose();
    EXPECT_NE(log.find("Skype.CallInfo : RINGING"), std::string::npos);
    // Hung up by the ring timer (2 s from the first 180; a loaded machine may take longer).
    EXPECT_NE(log.find("Skype.CallInfo : RINGING : Waiting 2000 ms"), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex("over: Rang for [0-9]+ s and hung up")));
}

INSTANTIATE_TEST_SUITE_P(Targets, DialTest,
                         ::testing::Values(DialRow{"InternalNumber", "**610", "**610"},
                                           DialRow{"Extension", "1001", "1001"},
                                           DialRow{"NationalNumber", "030 123456", "030123456"},
                                           DialRow{"SipAddress", "sip:kitchen@example.org",
                                                   "kitchen"},
                                           DialRow{"AnotherSipStack", "2002", "2002"},
                                           DialRow{"AThirdSipStack", "2003", "2003"}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace didud::sipe2e
