#include "tools/drive/tls_provider.h"

#include <fstream>
#include <utility>
#include <vector>

namespace didud::drive {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool WriteText(const std::string& unixPath, const std::string& text) {
    std::ofstream out(WindowsPath(unixPath), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

bool MakeTestCertificates(const std::string& dir, const std::string& peersDir) {
    if (ReadText(dir + "/done").empty()) {
        CreateDirectoryA(WindowsPath(dir).c_str(), nullptr);
        auto maker =
            UnixPeer::Start(dir, "make-certificates",
                            "sh '" + peersDir + "/make-test-certificates.sh' '" + dir + "'");
        if (!maker || maker->WaitForExit(120000) != std::optional<int>(0)) {
            return false;
        }
    }
    return !ReadText(dir + "/done").empty();
}

std::string TestCertificateFingerprint(const std::string& certificatesDir,
                                       const std::string& certificate) {
    return Trimmed(ReadText(certificatesDir + "/" + certificate + ".sha256"));
}

std::unique_ptr<SipProvider> StartTlsSipProvider(const std::string& dir,
                                                 const std::string& peersDir,
                                                 const std::string& certificatesDir,
                                                 const std::string& certificate, std::string& error,
                                                 const SipProviderSetup& setup) {
    CreateDirectoryA(WindowsPath(dir).c_str(), nullptr);
    std::string tls = ReadText(peersDir + "/kamailio-tls.cfg");
    std::string config = ReadText(peersDir + "/" + setup.config);
    if (tls.empty() || config.empty()) {
        error = "no " + setup.config + " or kamailio-tls.cfg in " + peersDir;
        return nullptr;
    }
    ReplaceAll(tls, "SERVER_CERTIFICATE", certificatesDir + "/" + certificate + ".pem");
    ReplaceAll(tls, "SERVER_KEY", certificatesDir + "/" + certificate + ".key");
    // The provider `setup` chose, with a TLS listener and its module added, and the time of
    // arrival on each request's line.
    std::vector<std::pair<std::string, std::string>> fills = setup.fills;
    fills.insert(fills.end(),
                 {{"listen=tcp:127.0.0.1:SIP_PORT\n",
                   "listen=tcp:127.0.0.1:SIP_PORT\nenable_tls=yes\nlisten=tls:127.0.0.1:5081\n"},
                  {"loadmodule \"ctl.so\"\n",
                   "loadmodule \"ctl.so\"\nloadmodule \"tls.so\"\nmodparam(\"tls\", "
                   "\"config\", \"" +
                       dir + "/tls.cfg\")\n"},
                  {"cseq $cs\\n\");", "cseq $cs at $TV(Sn)\\n\");"},
                  {"SIP_PORT", "5080"},
                  {"CTL_SOCKET", dir + "/kamailio.ctl"},
                  {"DIDUD_PASSWORD", kSipProviderPassword}});
    for (const auto& [from, to] : fills) {
        ReplaceAll(config, from, to);
    }
    auto provider = std::make_unique<SipProvider>();
    if (!WriteText(dir + "/tls.cfg", tls) || !WriteText(dir + "/kamailio.cfg", config) ||
        !(provider->kamailio =
              UnixPeer::Start(dir, "kamailio", "kamailio -f '" + dir + "/kamailio.cfg' -E -DD"))) {
        error = "cannot start kamailio in " + dir;
        return nullptr;
    }
    const std::string phone = dir + "/phone";
    CreateDirectoryA(WindowsPath(phone).c_str(), nullptr);
    std::string baresip = ReadText(peersDir + "/baresip.config");
    ReplaceAll(baresip, "PHONE_DIR", phone);
    if (baresip.empty() || !WriteText(phone + "/config", baresip) ||
        !WriteText(phone + "/accounts",
                   "<sip:mobile@127.0.0.1:5080>;auth_pass=mobile-secret;regint=60;"
                   "answermode=manual\n") ||
        !(provider->phone =
              UnixPeer::Start(dir, "baresip", "baresip -f '" + phone + "' -v < /dev/null"))) {
        error = "cannot start baresip in " + phone;
        return nullptr;
    }
    if (!provider->kamailio->WaitForOutput("kamailio: registered mobile ", 20000)) {
        error = "the phone did not register at kamailio:\n" + provider->phone->Output() +
                provider->kamailio->Output();
        return nullptr;
    }
    return provider;
}

} // namespace didud::drive
