/*
 * Starts kamailio and then baresip as UnixPeers in one folder, each from a template read from the
 * peers folder and filled in by plain text replacement, then waits for kamailio to log the phone's
 * registration. The bool overload only wraps the setup overload. Each failing step returns null
 * with a reason in `error`, and any peer already started is dropped with the provider, whose
 * destructor stops it.
 */
#include "tools/drive/sip_provider.h"

#include <utility>
#include <vector>

namespace didud::drive {
std::unique_ptr<SipProvider> StartSipProvider(const std::string& dir, const std::string& peersDir,
                                              bool autoAnswer, std::string& error) {
    // Default template kamailio.cfg and no extra fills; only the answer mode is chosen.
    SipProviderSetup setup;
    setup.autoAnswer = autoAnswer;
    return StartSipProvider(dir, peersDir, setup, error);
}

std::unique_ptr<SipProvider> StartSipProvider(const std::string& dir, const std::string& peersDir,
                                              const SipProviderSetup& setup, std::string& error) {
    const bool autoAnswer = setup.autoAnswer;
    CreateDirectoryA(WindowsPath(dir).c_str(), nullptr);
    std::string config = ReadText(peersDir + "/" + setup.config);
    // An empty read covers a missing file as well as an empty one, since ReadText gives "" when it
    // cannot read.
    if (config.empty()) {
        error = "no " + setup.config + " in " + peersDir;
        return nullptr;
    }
    // The setup's own fills come first and run before the port, socket and password ones, so a
    // fill may put SIP_PORT into its text and the later port fill replaces it, as the TLS listener
    // line does.
    std::vector<std::pair<std::string, std::string>> fills = setup.fills;
    fills.insert(fills.end(), {{"SIP_PORT", "5080"},
                               {"CTL_SOCKET", dir + "/kamailio.ctl"},
                               {"DIDUD_PASSWORD", kSipProviderPassword}});
    for (const auto& [from, to] : fills) {
        ReplaceAll(config, from, to);
    }
    auto provider = std::make_unique<SipProvider>();
    // The configuration is written first, and kamailio is started only when that write succeeded.
    if (!WriteText(dir + "/kamailio.cfg", config) ||
        !(provider->kamailio =
              UnixPeer::Start(dir, "kamailio", "kamailio -f '" + dir + "/kamailio.cfg' -E -DD"))) {
        error = "cannot start kamailio in " + dir;
        return nullptr;
    }

    const std::string phone = dir + "/phone";
    CreateDirectoryA(WindowsPath(phone).c_str(), nullptr);
    std::string baresip = ReadText(peersDir + "/baresip.config");
    if (baresip.empty()) {
        error = "no baresip.config in " + peersDir;
        return nullptr;
    }
    ReplaceAll(baresip, "PHONE_DIR", phone);
    // The account baresip registers with: user mobile at the provider's port, with answermode
    // taken from autoAnswer.
    const std::string account =
        std::string("<sip:mobile@127.0.0.1:5080>;auth_pass=mobile-secret;regint=60;") +
        "answermode=" + (autoAnswer ? "auto" : "manual") + "\n";
    if (!WriteText(phone + "/config", baresip) || !WriteText(phone + "/accounts", account) ||
        !(provider->phone =
              UnixPeer::Start(dir, "baresip", "baresip -f '" + phone + "' -v < /dev/null"))) {
        error = "cannot start baresip in " + phone;
        return nullptr;
    }
    // Callable once the provider holds the phone's registration (kamailio's own line).
    if (!provider->kamailio->WaitForOutput("kamailio: registered mobile ", 20000)) {
        error = "the phone did not register at kamailio:\n" + provider->phone->Output() +
                provider->kamailio->Output();
        return nullptr;
    }
    return provider;
}

} // namespace didud::drive
