/*
 * Makes test certificates once with a shell script and starts the SIP provider with a TLS listener
 * added. StartTlsSipProvider writes tls.cfg from its template with the certificate and key paths,
 * then adds fills that patch the kamailio template before handing over to StartSipProvider.
 * TestCertificateFingerprint reads a fingerprint file lying next to each certificate.
 */
#include "tools/drive/tls_provider.h"

#include <utility>
#include <vector>

namespace didud::drive {
namespace {

std::string Trimmed(std::string text) {
    // Strips trailing newlines, carriage returns and spaces, such as the newline a shell command
    // leaves at the end of a file.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

bool MakeTestCertificates(const std::string& dir, const std::string& peersDir) {
    // A non-empty done file marks a finished run; with it present the script is skipped and only
    // the final check runs.
    if (ReadText(dir + "/done").empty()) {
        CreateDirectoryA(WindowsPath(dir).c_str(), nullptr);
        auto maker =
            UnixPeer::Start(dir, "make-certificates",
                            "sh '" + peersDir + "/make-test-certificates.sh' '" + dir + "'");
        // Fails when the script could not start, did not end within two minutes, or ended with a
        // code other than 0.
        if (!maker || maker->WaitForExit(120000) != std::optional<int>(0)) {
            return false;
        }
    }
    // Even after exit code 0 the certificates count as made only when a non-empty done file is
    // there.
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
    if (tls.empty()) {
        error = "no kamailio-tls.cfg in " + peersDir;
        return nullptr;
    }
    // Every SERVER_CERTIFICATE and SERVER_KEY becomes <certificatesDir>/<certificate>.pem and .key
    // respectively.
    ReplaceAll(tls, "SERVER_CERTIFICATE", certificatesDir + "/" + certificate + ".pem");
    ReplaceAll(tls, "SERVER_KEY", certificatesDir + "/" + certificate + ".key");
    if (!WriteText(dir + "/tls.cfg", tls)) {
        error = "cannot write " + dir + "/tls.cfg";
        return nullptr;
    }
    // The provider `setup` chose, with a TLS listener and its module added, and the time of
    // arrival on each request's line; its phone never answers by itself.
    SipProviderSetup withTls = setup;
    withTls.autoAnswer = false;
    // Each fill matches an exact piece of the template, newline included; where the template
    // spells it otherwise ReplaceAll leaves the text unchanged. The listener fill keeps SIP_PORT
    // in its text, which the port fill in StartSipProvider then replaces.
    withTls.fills.insert(
        withTls.fills.end(),
        {{"listen=tcp:127.0.0.1:SIP_PORT\n",
          "listen=tcp:127.0.0.1:SIP_PORT\nenable_tls=yes\nlisten=tls:127.0.0.1:5081\n"},
         {"loadmodule \"ctl.so\"\n",
          "loadmodule \"ctl.so\"\nloadmodule \"tls.so\"\nmodparam(\"tls\", "
          "\"config\", \"" +
              dir + "/tls.cfg\")\n"},
         {"cseq $cs\\n\");", "cseq $cs at $TV(Sn)\\n\");"}});
    return StartSipProvider(dir, peersDir, withTls, error);
}

} // namespace didud::drive
