// didud-sip-demo: the demo's alert through the SIP line, told as a timeline. kamailio is the
// provider and baresip the user's mobile, both registered there; ZAF Didud registers too and its
// call for the game's end rings the phone for the ring time, unanswered.
//   didud-sip-demo.exe [--bin <dir>] [--out <dir>]
// Runs inside tests/sip_e2e/netns-run.sh (loopback only), which gives the scratch folder for the
// peers (DIDUD_SIP_SCRATCH); DIDUD_SIP_PEERS is the folder of the peers' configuration templates.
#include "tools/demo/alert_rig.h"
#include "tools/demo/line_watch.h"
#include "tools/demo/run_paths.h"
#include "tools/drive/scratch_dir.h"
#include "tools/drive/sip_provider.h"
#include "tools/drive/wait.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace didud::demo {
namespace {

constexpr std::int32_t kRingingDurationMs = 2000;
constexpr const char* kPhoneNumber = "33 6 12 34 56 78";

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

int RunSipDemo(const RunPaths& paths) {
    const std::string scratch = Env("DIDUD_SIP_SCRATCH");
    const std::string peers = Env("DIDUD_SIP_PEERS");
    if (scratch.empty() || peers.empty()) {
        return Fail("run through tests/sip_e2e/netns-run.sh with DIDUD_SIP_PEERS set");
    }
    const std::int64_t runStart = LocalTimeOfDayMs();
    Say("[demo] starting kamailio (the provider, 127.0.0.1:5080, asking for SHA-256 digests) and "
        "baresip (the phone, registered as \"mobile\")");
    // As a careful provider sets it up: SHA-256 challenges (RFC 8760), no MD5.
    drive::SipProviderSetup setup;
    setup.config = "kamailio-digest.cfg";
    setup.fills = {{"#!define DIGEST_MODE", "#!define DIGEST_SHA256"}};
    std::string error;
    const auto provider = drive::StartSipProvider(scratch + "/provider", peers, setup, error);
    if (!provider) {
        return Fail(error);
    }

    RigOptions options;
    options.binDir = paths.binDir;
    options.runDir = paths.outDir + "\\sip-run";
    options.phoneNumber = kPhoneNumber;
    options.ringingDurationMs = kRingingDurationMs;
    options.sipLine = SipLineOptions{drive::kSipProviderServer, drive::kSipProviderUser,
                                     drive::kSipProviderPassword, true};
    Say("[demo] starting watcher-sim and ZAF Didud on the SIP line (registering as \"didud\")");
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
        std::istringstream lines(provider->kamailio->Output());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("kamailio: in ACK ") != std::string::npos &&
                line.find(" from 127.0.0.1:5090 ") == std::string::npos) {
                return true;
            }
        }
        return false;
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
    expect(provided.find("accepted INVITE with Digest") != std::string::npos &&
               provided.find("algorithm=SHA-256") != std::string::npos,
           "the provider did not take a SHA-256 answer");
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
