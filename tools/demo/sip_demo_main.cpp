// didud-sip-demo: the demo's alert through the SIP line, told as a timeline. kamailio is the
// provider and baresip the user's mobile, both registered there; ZAF Didud registers too, over
// TLS, and its call for the game's end rings the phone for the ring time, unanswered.
//   didud-sip-demo.exe [--bin <dir>] [--out <dir>]
// Runs inside tests/sip_e2e/netns-run.sh (loopback only), which gives the scratch folder for the
// peers (DIDUD_SIP_SCRATCH), itself inside tests/sip_e2e/tls-roots-run.sh, which makes the
// certificates (DIDUD_TLS_CERTIFICATES) and has Wine trust their test CA; DIDUD_SIP_PEERS is the
// folder of the peers' configuration templates.
#include "tools/demo/alert_rig.h"
#include "tools/demo/line_watch.h"
#include "tools/demo/run_paths.h"
#include "tools/drive/scratch_dir.h"
#include "tools/drive/sip_provider.h"
#include "tools/drive/tls_provider.h"
#include "tools/drive/wait.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

namespace didud::demo {
namespace {

constexpr std::int32_t kRingingDurationMs = 2000;
constexpr const char* kPhoneNumber = "33 6 12 34 56 78";
constexpr std::uint32_t kTlsTransport = 2;

void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int Fail(const std::string& reason) {
    Say("");
    Say("SIP DEMO FAILED: " + reason);
    return 1;
}

// Whether a line of kamailio's output that did not come from the phone (which sends from
// 127.0.0.1:5090) holds all of `parts`.
bool ProgramLineHas(const std::string& output, std::initializer_list<const char*> parts) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        bool all = line.find(" from 127.0.0.1:5090 ") == std::string::npos;
        for (const char* part : parts) {
            all = all && line.find(part) != std::string::npos;
        }
        if (all) {
            return true;
        }
    }
    return false;
}

int RunSipDemo(const RunPaths& paths) {
    const std::string scratch = Env("DIDUD_SIP_SCRATCH");
    const std::string peers = Env("DIDUD_SIP_PEERS");
    const std::string certificates = Env("DIDUD_TLS_CERTIFICATES");
    if (scratch.empty() || peers.empty() || certificates.empty()) {
        return Fail("run through tests/sip_e2e/tls-roots-run.sh and tests/sip_e2e/netns-run.sh "
                    "with DIDUD_SIP_PEERS set");
    }
    const std::int64_t runStart = LocalTimeOfDayMs();
    Say(std::string("[demo] starting kamailio (the provider, TLS on ") + drive::kTlsProviderServer +
        " with a certificate from a trusted CA, asking for SHA-256 digests) and baresip (the "
        "phone, registered as \"mobile\")");
    // As a careful provider sets it up: TLS with a certificate a trusted CA signed, SHA-256
    // challenges (RFC 8760), no MD5.
    drive::SipProviderSetup setup;
    setup.config = "kamailio-digest.cfg";
    setup.fills = {{"#!define DIGEST_MODE", "#!define DIGEST_SHA256"}};
    std::string error;
    const auto provider = drive::StartTlsSipProvider(scratch + "/provider", peers, certificates,
                                                     "trusted", error, setup);
    if (!provider) {
        return Fail(error);
    }

    RigOptions options;
    options.binDir = paths.binDir;
    options.runDir = paths.outDir + "\\sip-run";
    options.phoneNumber = kPhoneNumber;
    options.ringingDurationMs = kRingingDurationMs;
    options.sipLine = SipLineOptions{drive::kTlsProviderServer, drive::kSipProviderUser,
                                     drive::kSipProviderPassword, true};
    options.sipTransport = kTlsTransport;
    Say("[demo] starting watcher-sim and ZAF Didud on the SIP line over TLS (registering as "
        "\"didud\")");
    auto rig = AlertRig::Start(options, error);
    if (!rig) {
        return Fail(error);
    }
    if (!rig->WaitUntilArmable(30000)) {
        return Fail("the SIP line never became ready (status \"" + rig->SkypeStatusText() + "\")");
    }

    LineWatch watch;
    watch.Add(
        "didud", [&rig] { return drive::ReadWholeFile(rig->LogPath()).value_or(""); },
        [](const std::string& l) {
            return ContainsAny(
                l, {"SIP ", "Skype.CallInfo", "Tmr.", "Alertcb", "Exiting the program"});
        });
    watch.Add(
        "kamailio", [&provider] { return provider->kamailio->Output(); },
        [](const std::string& l) { return ContainsAny(l, {"kamailio: "}); });
    watch.Add(
        "baresip", [&provider] { return provider->phone->Output(); },
        [](const std::string& l) {
            return ContainsAny(
                l, {"Incoming call", "session closed", "Call established", "call: ", "terminated"});
        });
    watch.Start();

    Say("[demo] arming the alert and ending the game in the watcher");
    rig->ClickDidud();
    if (!drive::WaitUntil([&] { return rig->DidudChecked(); }, 5000)) {
        return Fail("the click did not arm the alert");
    }
    rig->Note("watcher-sim: disable");
    rig->Watcher().SendLine("disable");
    if (!rig->Watcher().WaitForLine("1010 disabled", 5000)) {
        return Fail("watcher-sim did not end the game");
    }
    rig->Watcher().SendLine("state Game over");
    Say("[demo] waiting for the phone to ring and the call to end");
    // The call is over on the wire once ZAF Didud has ACKed the 487 of its cancelled INVITE
    // (kamailio logs each request it takes; the phone sends from 127.0.0.1:5090). The phone's
    // "session closed" can come before that.
    const auto didudAcked = [&provider] {
        return ProgramLineHas(provider->kamailio->Output(), {"kamailio: in ACK "});
    };
    const bool ended =
        watch.PollUntil([&] { return watch.Saw("baresip", "session closed") && didudAcked(); },
                        static_cast<DWORD>(kRingingDurationMs) + 18000);
    const bool unchecked = !rig->DidudChecked();
    // The program's last lines reach its log when it closes; what it still has queued when
    // "Close" is clicked would be left out.
    rig->CatchUp(5000);
    const bool closed = rig->CloseDidud(15000);
    rig->Note(closed ? "didud.exe ended" : "didud.exe still running after \"Close\"");
    watch.PollUntil([&] { return watch.Saw("didud", "Exiting the program"); }, 3000);
    rig->QuitSimulators();

    std::vector<std::string> problems;
    const auto expect = [&problems](bool held, const std::string& problem) {
        if (!held) {
            problems.push_back(problem);
        }
    };
    expect(ended, "the phone's call never closed");
    expect(watch.Saw("baresip", "Incoming call from"), "the phone never rang");
    expect(watch.Saw("didud", "Skype.CallInfo : RINGING"), "ZAF Didud never saw the ringing");
    expect(watch.Saw("didud", "over: Rang for 2 s and hung up"),
           "ZAF Didud did not hang up after the ring time");
    expect(!watch.Saw("baresip", "Call established"), "the call was answered");
    const std::string provided = provider->kamailio->Output();
    expect(ProgramLineHas(provided, {"kamailio: in REGISTER ", " over tls "}),
           "ZAF Didud did not register over TLS");
    expect(ProgramLineHas(provided, {"kamailio: in INVITE ", " over tls "}),
           "ZAF Didud's call did not go over TLS");
    expect(
        ProgramLineHas(provided, {"kamailio: accepted REGISTER with Digest", "algorithm=SHA-256"}),
        "the provider did not take a SHA-256 answer to its REGISTER challenge");
    expect(ProgramLineHas(provided, {"kamailio: accepted INVITE with Digest", "algorithm=SHA-256"}),
           "the provider did not take a SHA-256 answer to its INVITE challenge");
    const std::string log = drive::ReadWholeFile(rig->LogPath()).value_or("");
    expect(log.find(drive::kSipProviderPassword) == std::string::npos,
           "the password is in the log");
    expect(unchecked, "the check box was still checked after the call");
    expect(closed, "ZAF Didud did not end after its \"Close\" button");

    auto all =
        MergeTimeline({StampedLines(rig->Watcher(), "watcher"), watch.Events(), rig->Notes()});
    UnwrapMidnight(all, runStart);
    Say("");
    Say("The alert through the SIP line (watcher = watcher-sim, didud = ZAF Didud's log, kamailio "
        "= the provider, baresip = the phone, demo = what this demo did; log and peer lines "
        "stamped as first seen):");
    for (const TimelineEvent& event : all) {
        Say("  " + FormatEvent(event));
    }
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            Say("PROBLEM: " + problem);
        }
        return Fail("the alert did not go through the SIP line as it should");
    }
    Say("");
    Say("SIP DEMO OK: the phone rang, unanswered, and ZAF Didud hung up after " +
        std::to_string(kRingingDurationMs / 1000) + " s; the alert is disarmed.");
    return 0;
}

} // namespace
} // namespace didud::demo

int main(int argc, char** argv) {
    const auto paths = didud::demo::ParseRunPaths(argc, argv, "demo");
    if (!paths) {
        std::fprintf(stderr, "usage: didud-sip-demo.exe [--bin <dir>] [--out <dir>]\n");
        return 2;
    }
    return didud::demo::RunSipDemo(*paths);
}
