// The SIP line over TLS end to end: the real didud.exe registers at kamailio over TLS (its tls
// module, a server certificate chosen per case) and its alert rings baresip, registered there
// over UDP. The certificates come from a test CA and from a CA nobody trusts, made with openssl
// by tls-roots-run.sh, which also puts the test CA among the roots Wine trusts; the test adds it
// to the current user's Root store as well, where Windows looks. All inside the loopback-only
// network namespace of netns-run.sh.

#include "tests/sip_e2e/sip_e2e_kit.h"
#include "tools/drive/tls_provider.h"
#include "tools/drive/unix_peer.h"

#include <wincrypt.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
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

constexpr const char* kTlsServer = drive::kTlsProviderServer;
constexpr DWORD kRingMs = 2000;
constexpr DWORD kCallOverTimeoutMs = 30000;
constexpr DWORD kTcpTransport = 1;
constexpr DWORD kTlsTransport = 2;

// The current user's trusted roots, where the test CA goes for the suite (Windows reads them;
// Wine reads only the host's bundle: see tls-roots-run.sh).
class TrustedRoot {
public:
    bool Add(const std::string& derUnixPath) {
        const std::string der = drive::ReadText(derUnixPath);
        const HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
        if (store == nullptr || der.empty()) {
            return false;
        }
        const BOOL added = CertAddEncodedCertificateToStore(
            store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added_);
        CertCloseStore(store, 0);
        return added != FALSE;
    }
    ~TrustedRoot() {
        if (added_ != nullptr) {
            // Deleting frees the context too.
            CertDeleteCertificateFromStore(added_);
        }
    }
    TrustedRoot() = default;
    TrustedRoot(const TrustedRoot&) = delete;
    TrustedRoot& operator=(const TrustedRoot&) = delete;

private:
    PCCERT_CONTEXT added_ = nullptr;
};

// One case of the table: the certificate kamailio shows, the pin the program holds, and what the
// program must make of it.
struct TlsCase {
    const char* name;
    const char* server;      // what the program is told to reach
    const char* certificate; // file base in the certificates folder
    const char* pinOf;       // whose fingerprint is stored as SipTlsPin; null: none
    const char* refusal;     // the words of the refusal; null: it registers and rings
};

const TlsCase kCases[] = {
    {"TrustedByTheTestCa", kTlsServer, "trusted", nullptr, nullptr},
    {"UnknownCa", kTlsServer, "unknown", nullptr, "certificate not trusted"},
    {"AnotherName", kTlsServer, "other-name", nullptr, "certificate is for another name"},
    {"PinnedSelfSigned", kTlsServer, "self-signed", "self-signed", nullptr},
    // The pinned certificate was replaced: refused again.
    // kamailio's plain TCP port: no TLS server answers there.
    {"NoTlsAtThatPort", "127.0.0.1:5080", "trusted", nullptr, "TLS handshake failed"},
    {"ChangedAfterPinning", kTlsServer, "self-signed", "unknown", "certificate not trusted"},
};

// The certificates of the whole run, made once, and the test CA among the trusted roots until
// the run ends.
struct Certificates {
    std::string dir;
    TrustedRoot root;
    bool rootAdded = false;
};

class TlsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!certificates_) {
            certificates_ = std::make_unique<Certificates>();
            certificates_->dir = Env("DIDUD_TLS_CERTIFICATES");
            certificates_->rootAdded = certificates_->root.Add(certificates_->dir + "/test-ca.der");
        }
        watcher_ = StartSuiteWatcher();
    }
    static void TearDownTestSuite() { EndSuiteWatcher(watcher_); }

    void SetUp() override {
        scratch_ = Env("DIDUD_SIP_SCRATCH");
        ASSERT_FALSE(scratch_.empty()) << "run through tests/sip_e2e/netns-run.sh";
        ASSERT_FALSE(certificates_->dir.empty()) << "run through tests/sip_e2e/tls-roots-run.sh";
        ASSERT_TRUE(certificates_->rootAdded) << "the test CA is not among the trusted roots";
        ASSERT_NE(watcher_, nullptr) << "watcher-sim did not start";
        dir_ = drive::ScratchDir::WithProgram("didud-sip-tls");
        ASSERT_NE(dir_, nullptr);
    }

    void TearDown() override {
        if (run_ && main_ != nullptr) {
            run_->CloseWithButton(main_);
        }
        if (HasFailure()) {
            ADD_FAILURE() << "didud's log:\n"
                          << drive::ReadWholeFile(dir_->File("log.txt")).value_or("(none)")
                          << "\nbaresip:\n"
                          << (phone_ ? phone_->Output() : "") << "\nkamailio:\n"
                          << (kamailio_ ? kamailio_->Output() : "");
        }
        run_.reset();
        phone_.reset();
        kamailio_.reset();
        dir_.reset();
    }

    // The provider of the other tests with a TLS listener on 5081 showing `certificate`.
    void StartProvider(const std::string& certificate) {
        std::string error;
        auto provider = drive::StartTlsSipProvider(scratch_ + "/tls-provider-" + certificate,
                                                   Env("DIDUD_SIP_PEERS"), certificates_->dir,
                                                   certificate, error);
        ASSERT_NE(provider, nullptr) << error;
        kamailio_ = std::move(provider->kamailio);
        phone_ = std::move(provider->phone);
    }

    // The requests kamailio got from anyone but the phone (which sends from 127.0.0.1:5090).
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

    bool PhoneReplied(const std::string& code, const std::string& method) const {
        const std::regex reply("kamailio: reply " + code + " .* for " + method +
                               " from 127\\.0\\.0\\.1:5090");
        return std::regex_search(kamailio_->Output(), reply);
    }

    // didud.exe on the SIP line over TLS to kamailio, a game in progress in the watcher.
    void StartDidud(const std::string& pin, const std::string& server = kTlsServer,
                    DWORD transport = kTlsTransport) {
        transport_ = transport;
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
        ASSERT_TRUE(drive::SetSetting("SipTransport", transport));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string(drive::kSipProviderUser)));
        ASSERT_TRUE(drive::SetSetting("SipTlsPin", pin));
        ASSERT_TRUE(drive::SetSealedSetting("SipPassword", drive::kSipProviderPassword));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
    }

    std::string Status() const { return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS); }

    void WaitUntilReady(DWORD timeoutMs = StartTimeoutMs) {
        ASSERT_TRUE(drive::WaitUntil(
            [this] {
                return Status() == "ready" && drive::IsControlEnabled(main_, IDC_MAIN_DIDUD);
            },
            timeoutMs))
            << "status: " << Status();
    }

    // Arms the alert and ends the game: the phone rings for the ring time, the call is
    // cancelled, and the phone is idle again (it answered the CANCEL with 487).
    void AlertRingsThePhoneForTheRingTime() {
        ArmAndEndGame(main_, *watcher_);
        EXPECT_TRUE(drive::WaitUntil(
            [&] {
                return ProgramSentAfterItsInvite({"CANCEL", "ACK"});
            },
            kCallOverTimeoutMs));
        EXPECT_TRUE(PhoneReplied("180", "INVITE")) << "rang";
        EXPECT_TRUE(PhoneReplied("487", "INVITE")) << "the phone is idle again";
        EXPECT_FALSE(PhoneReplied("200", "INVITE")) << "nobody answered";
        CloseDidud();
        EXPECT_NE(Log().find("over: Rang for 2 s and hung up"), std::string::npos);
        if (transport_ == kTlsTransport) {
            // TLS 1.2 or later, nothing older.
            const std::regex secured("SIP connection secured with TLS 1\\.[23]\\b");
            EXPECT_TRUE(std::regex_search(Log(), secured));
        }
    }

    void CloseDidud() {
        if (run_ && main_ != nullptr) {
            EXPECT_TRUE(run_->CloseWithButton(main_));
        }
        main_ = nullptr;
    }
    std::string Log() const { return drive::ReadWholeFile(dir_->File("log.txt")).value_or(""); }

    static std::unique_ptr<drive::ChildProcess> watcher_;
    static std::unique_ptr<Certificates> certificates_;
    std::string scratch_;
    std::unique_ptr<drive::ScratchDir> dir_;
    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
    DWORD transport_ = kTlsTransport;
    std::unique_ptr<UnixPeer> kamailio_;
    std::unique_ptr<UnixPeer> phone_;
};

std::unique_ptr<drive::ChildProcess> TlsFixture::watcher_;
std::unique_ptr<Certificates> TlsFixture::certificates_;

class TlsTest : public TlsFixture, public ::testing::WithParamInterface<TlsCase> {};

// Each case: the alert rings the phone for the ring time and the phone is idle again (it
// answered the CANCEL with 487), or the certificate is refused before a single SIP request goes
// out and the status row and the log say why.
TEST_P(TlsTest, RegistersAndRingsOrRefusesTheCertificate) {
    const TlsCase& c = GetParam();
    StartProvider(c.certificate);
    const std::string pin =
        c.pinOf != nullptr ? drive::TestCertificateFingerprint(certificates_->dir, c.pinOf) : "";
    ASSERT_TRUE(c.pinOf == nullptr || pin.size() == 95) << pin;
    StartDidud(pin, c.server);
    if (c.refusal != nullptr) {
        ASSERT_TRUE(drive::WaitUntil([this] { return Status().rfind("not reachable", 0) == 0; },
                                     StartTimeoutMs))
            << "status: " << Status();
        EXPECT_FALSE(drive::IsControlEnabled(main_, IDC_MAIN_DIDUD)) << "nothing to arm";
        CloseDidud();
        EXPECT_NE(Log().find(std::string("SIP network error: ") + c.refusal), std::string::npos);
        EXPECT_TRUE(ProgramRequests().empty()) << "no SIP request may cross a refused connection";
        return;
    }
    WaitUntilReady();
    const auto registered = ProgramRequests();
    ASSERT_NE(std::find(registered.begin(), registered.end(), "REGISTER"), registered.end());
    AlertRingsThePhoneForTheRingTime();
}

// The same provider over TCP on its SIP port (the socket the setting opens is TCP only):
// registered, rang for the ring time, cancelled, the phone idle again.
TEST_F(TlsFixture, OverTcpTheAlertRingsThePhoneToo) {
    StartProvider("trusted");
    StartDidud("", drive::kSipProviderServer, kTcpTransport);
    WaitUntilReady();
    const auto registered = ProgramRequests();
    ASSERT_NE(std::find(registered.begin(), registered.end(), "REGISTER"), registered.end());
    AlertRingsThePhoneForTheRingTime();
    EXPECT_EQ(Log().find("SIP connection secured"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TlsCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace didud::sipe2e

namespace didud::sipe2e {
namespace {

using TestCallTls = TlsFixture;

// A PBX of the user's own with a self-signed certificate: the line refuses it; the Test call in
// the "Phone line" dialog shows its fingerprint and offers to trust it; trusted and saved with
// OK, it is the stored pin and the line registers.
TEST_F(TestCallTls, OffersToTrustARefusedCertificateAndTheLineThenRegisters) {
    StartProvider("self-signed");
    const std::string fingerprint =
        drive::TestCertificateFingerprint(certificates_->dir, "self-signed");
    StartDidud("");
    ASSERT_TRUE(drive::WaitUntil([this] { return Status().rfind("not reachable", 0) == 0; },
                                 StartTimeoutMs))
        << "status: " << Status();
    ASSERT_TRUE(drive::PostClick(main_, IDC_MAIN_OPTIONS));
    const HWND options = run_->WaitForDialog("Options");
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(drive::PostClick(options, IDC_OPT_PHONE_LINE));
    const HWND line = run_->WaitForDialog("Phone line");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(drive::IsChecked(line, IDC_PL_TLS));
    EXPECT_FALSE(drive::IsControlEnabled(line, IDC_PL_TRUST));
    ASSERT_TRUE(drive::PostClick(line, IDC_PL_TEST));
    // The running line tries again after a growing pause: its next refusal ends the call.
    EXPECT_TRUE(drive::WaitUntil([&] { return drive::IsControlEnabled(line, IDC_PL_TRUST); },
                                 kCallOverTimeoutMs));
    const std::string result = drive::ControlText(line, IDC_PL_RESULT);
    EXPECT_NE(result.find("certificate not trusted"), std::string::npos) << result;
    EXPECT_NE(result.find(fingerprint), std::string::npos) << result;
    ASSERT_TRUE(drive::PostClick(line, IDC_PL_TRUST));
    EXPECT_TRUE(drive::WaitUntil([&] { return !drive::IsControlEnabled(line, IDC_PL_TRUST); },
                                 ReplyTimeoutMs));
    ASSERT_TRUE(drive::PostClick(line, IDOK));
    ASSERT_TRUE(drive::WaitUntil([&] { return !IsWindow(line); }, ReplyTimeoutMs));
    ASSERT_TRUE(drive::PostClick(options, IDOK));
    ASSERT_TRUE(drive::WaitUntil([&] { return !IsWindow(options); }, ReplyTimeoutMs));
    EXPECT_EQ(drive::ReadString(drive::SettingsKeyPath, "SipTlsPin"), fingerprint);
    EXPECT_TRUE(drive::WaitUntil([this] { return Status() == "ready"; }, StartTimeoutMs))
        << "status: " << Status();
    const auto sent = ProgramRequests();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "REGISTER"), sent.end());
}

using BrokenTlsConnection = TlsFixture;

// The provider goes away and comes back: the line, no longer ready, opens its TLS connection
// again after its growing pause, registers, and the alert rings as before.
TEST_F(BrokenTlsConnection, IsReopenedAndTheAlertStillRings) {
    StartProvider("trusted");
    StartDidud("");
    WaitUntilReady();
    phone_.reset();
    kamailio_.reset();
    ASSERT_TRUE(drive::WaitUntil([this] { return Status() != "ready"; }, StartTimeoutMs))
        << "status: " << Status();
    StartProvider("trusted");
    // Refused connections meanwhile: 1, 2, 4, 8 s between tries, then 16.
    WaitUntilReady(45000);
    AlertRingsThePhoneForTheRingTime();
}

} // namespace
} // namespace didud::sipe2e
