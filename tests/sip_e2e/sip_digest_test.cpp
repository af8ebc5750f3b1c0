// The program's answers to the challenges providers send, against a real provider: kamailio on
// 127.0.0.1:5080 (peers/kamailio-digest.cfg) checks the digests itself, baresip is the phone. One
// row per way of challenging; in each the program registers, the alert rings the phone, and the
// program cancels the call after the ring time. All inside the loopback-only network namespace
// of netns-run.sh.

#include "tests/sip_e2e/sip_e2e_kit.h"
#include "tools/drive/sip_provider.h"
#include "tools/drive/unix_peer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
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

constexpr DWORD kRingMs = 2000;
// From the game's end to the last message of the call on the wire, on a loaded machine.
constexpr DWORD kCallOverTimeoutMs = 30000;

struct ChallengeRow {
    const char* name;
    const char* mode; // the define of kamailio-digest.cfg
    std::string user;
    // Lines kamailio logs once it has checked the program's answer (regular expressions).
    std::vector<const char*> accepted;
    bool inviteOverTcp; // an INVITE with credentials is over 1300 bytes
    // The long user name's address is more than kamailio's registrar keeps: that row checks the
    // server with OPTIONS instead of registering.
    bool registers = true;
};

// A user name that makes the INVITE with two realms' credentials too big for a datagram: each
// '@' and '#' is escaped in the URIs, and the name is in each credential besides.
std::string LongUser() {
    std::string user;
    while (user.size() < 96) {
        user += "player@home#";
    }
    return user;
}

const ChallengeRow kRows[] = {
    {"MD5",
     "DIGEST_MD5",
     "didud",
     {"accepted REGISTER with Digest .*algorithm=MD5",
      "accepted INVITE with Digest .*algorithm=MD5"},
     false},
    {"SHA-256",
     "DIGEST_SHA256",
     "didud",
     {"accepted REGISTER with Digest .*algorithm=SHA-256",
      "accepted INVITE with Digest .*algorithm=SHA-256"},
     false},
    {"SHA-256 above MD5: the line answers SHA-256",
     "DIGEST_BOTH",
     "didud",
     {"accepted REGISTER with Digest .*algorithm=SHA-256",
      "accepted INVITE with Digest .*algorithm=SHA-256"},
     false},
    {"407 then 401 from two realms",
     "DIGEST_TWO_REALMS",
     "didud",
     {"accepted REGISTER for pbx.example", "accepted INVITE for proxy.example",
      "accepted INVITE for pbx.example"},
     false},
    {"two realms and a long user name: the INVITE goes over TCP",
     "DIGEST_TWO_REALMS",
     LongUser(),
     {"accepted INVITE for proxy.example", "accepted INVITE for pbx.example"},
     true,
     false},
};

class DigestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { watcher_ = StartSuiteWatcher(); }
    static void TearDownTestSuite() { EndSuiteWatcher(watcher_); }

    void SetUp() override {
        scratch_ = Env("DIDUD_SIP_SCRATCH");
        ASSERT_FALSE(scratch_.empty()) << "run through tests/sip_e2e/netns-run.sh";
        ASSERT_NE(watcher_, nullptr) << "watcher-sim did not start";
    }

    // One row from the start: the provider and phone, the program registered and ready.
    void Start(const ChallengeRow& row) {
        dir_ = drive::ScratchDir::WithProgram("didud-sip-digest");
        ASSERT_NE(dir_, nullptr);
        drive::SipProviderSetup setup;
        setup.config = "kamailio-digest.cfg";
        setup.fills = {{"#!define DIGEST_MODE", std::string("#!define ") + row.mode}};
        std::string error;
        auto provider = drive::StartSipProvider(scratch_ + "/provider-" + std::to_string(++runs_),
                                                Env("DIDUD_SIP_PEERS"), setup, error);
        ASSERT_NE(provider, nullptr) << error;
        kamailio_ = std::move(provider->kamailio);
        phone_ = std::move(provider->phone);

        watcher_->SendLine("address 10.0.0.7:27015");
        watcher_->SendLine("state In game");
        watcher_->SendLine("enable");
        watcher_->SkipToEnd();
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kRingMs));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("SipServer", std::string(drive::kSipProviderServer)));
        ASSERT_TRUE(drive::SetSetting("SipUser", row.user));
        ASSERT_TRUE(drive::SetSetting("SipRegister", DWORD{row.registers ? 1U : 0U}));
        ASSERT_TRUE(drive::SetSealedSetting("SipPassword", drive::kSipProviderPassword));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        ASSERT_TRUE(WaitUntilArmable(main_, StartTimeoutMs));
    }

    // The methods the program sent, in the order kamailio logged them ("in <method> <uri> from
    // <address> over <proto> cseq <n>"); the phone sends from 127.0.0.1:5090.
    std::vector<std::string> ProgramRequests(const std::string& proto = "") const {
        std::vector<std::string> methods;
        std::istringstream in(kamailio_->Output());
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find("kamailio: in ");
            if (at == std::string::npos ||
                line.find(" from 127.0.0.1:5090 ") != std::string::npos ||
                (!proto.empty() && line.find(" over " + proto + " ") == std::string::npos)) {
                continue;
            }
            const auto method = at + 13;
            methods.push_back(line.substr(method, line.find(' ', method) - method));
        }
        return methods;
    }

    // True when, after the program's last INVITE, kamailio got a CANCEL and an ACK from it.
    bool CancelledAndAcknowledged() const {
        const auto sent = ProgramRequests();
        const auto lastInvite = std::find(sent.rbegin(), sent.rend(), "INVITE");
        if (lastInvite == sent.rend()) {
            return false;
        }
        const auto cancel = std::find(lastInvite.base(), sent.end(), "CANCEL");
        return cancel != sent.end() && std::find(cancel, sent.end(), "ACK") != sent.end();
    }

    bool KamailioSaid(const std::string& pattern) const {
        return std::regex_search(kamailio_->Output(), std::regex("kamailio: " + pattern));
    }

    std::string Log() const { return drive::ReadWholeFile(dir_->File("log.txt")).value_or(""); }

    // Arms the alert, ends the game, and waits for the call to be over on the wire.
    void AlertAndWaitForTheCancel() {
        ArmAndEndGame(main_, *watcher_);
        EXPECT_TRUE(
            drive::WaitUntil([&] { return CancelledAndAcknowledged(); }, kCallOverTimeoutMs));
    }

    // Closes the program and ends the peers; the program's whole log.
    std::string Finish(const char* name) {
        if (run_ && main_ != nullptr) {
            // The program's last lines reach its log when it closes.
            EXPECT_TRUE(run_->CloseWithButton(main_));
        }
        if (HasFailure()) {
            ADD_FAILURE() << name << "\ndidud's log:\n"
                          << (dir_ ? Log() : "") << "\nkamailio:\n"
                          << (kamailio_ ? kamailio_->Output() : "") << "\nbaresip:\n"
                          << (phone_ ? phone_->Output() : "");
        }
        const std::string log = dir_ ? Log() : "";
        main_ = nullptr;
        run_.reset();
        phone_.reset();
        kamailio_.reset();
        dir_.reset();
        return log;
    }

    static std::unique_ptr<drive::ChildProcess> watcher_;
    std::string scratch_;
    int runs_ = 0;
    std::unique_ptr<drive::ScratchDir> dir_;
    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
    std::unique_ptr<UnixPeer> kamailio_;
    std::unique_ptr<UnixPeer> phone_;
};

std::unique_ptr<drive::ChildProcess> DigestTest::watcher_;

TEST_F(DigestTest, EachWayOfChallengingRegistersAndRingsThePhone) {
    for (const ChallengeRow& row : kRows) {
        SCOPED_TRACE(row.name);
        Start(row);
        if (!HasFailure()) {
            AlertAndWaitForTheCancel();
            for (const char* pattern : row.accepted) {
                EXPECT_TRUE(KamailioSaid(pattern)) << pattern;
            }
            const std::regex rang("kamailio: reply 180 .* for INVITE from 127\\.0\\.0\\.1:5090");
            EXPECT_TRUE(std::regex_search(kamailio_->Output(), rang)) << "the phone rang";
            const auto overTcp = ProgramRequests("tcp");
            EXPECT_EQ(std::count(overTcp.begin(), overTcp.end(), "INVITE") > 0, row.inviteOverTcp);
            if (row.inviteOverTcp) {
                EXPECT_EQ(std::count(overTcp.begin(), overTcp.end(), "CANCEL"), 1)
                    << "the CANCEL follows its INVITE";
            }
        }
        const std::string log = Finish(row.name);
        if (!HasFailure()) {
            EXPECT_NE(log.find("over: Rang for 2 s and hung up"), std::string::npos) << row.name;
            EXPECT_EQ(log.find(drive::kSipProviderPassword), std::string::npos)
                << "the password is never logged";
        }
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace didud::sipe2e
