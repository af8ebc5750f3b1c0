// didud-sip-bench: figures for ZAF Didud's SIP line against SIPp on 127.0.0.1, printed, never
// judged.
//   didud-sip-bench.exe [--alerts <n>] [--idle <seconds>] [--soak <n>] [--bin <dir>]
//                       [--out <dir>]
// 1. Over n alerts (at most 20, RingingDuration 1000 ms, no registration): the delay from the
//    watcher's 1010 going disabled to the INVITE on the wire, and the ring time from the first
//    180 to the CANCEL. The watcher and SIPp stamp their lines with the same clock (the local
//    time), so the delays are differences of their own stamps.
// 2. The idle CPU time of didud.exe over <seconds> (60 by default) on the SIP line, registered
//    (60 s granted, so a refresh falls in the stretch) with its OPTIONS check, against the same
//    stretch on Skype beside skype-sim.
// 3. The soak (sip_soak.h): --soak <n> alerts in a row (500 by default, 0 for none).
// With DIDUD_SIP_PEERS (tests/sip_e2e/peers) also, after 1., the delay from the game's end to
// the INVITE over UDP, TCP and TLS through kamailio (sip_transport_bench.h).
// Runs inside tests/sip_e2e/netns-run.sh (loopback only), which gives the scratch folder for
// SIPp (DIDUD_SIP_SCRATCH); DIDUD_SIP_SCENARIOS is the folder of SIPp's scenarios.
#include "tools/demo/alert_report.h"
#include "tools/demo/alert_rig.h"
#include "tools/demo/process_meter.h"
#include "tools/demo/run_paths.h"
#include "tools/demo/sip_soak.h"
#include "tools/demo/sip_transport_bench.h"
#include "tools/drive/sipp.h"
#include "tools/drive/wait.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace didud::demo {
namespace {

constexpr std::int32_t kRingingDurationMs = 1000;
constexpr int kMaxAlerts = 20;
constexpr const char* kSippPassword = "far-secret";

void Say(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void PrintFigures(const char* what, const std::vector<double>& ms) {
    if (ms.empty()) {
        Say("  %-40s no figures", what);
        return;
    }
    const Summary s = Summarise(ms);
    Say("  %-40s median %7.1f ms   p95 %7.1f ms   min %7.1f ms   max %7.1f ms   (n=%d)", what,
        s.median, s.p95, *std::min_element(ms.begin(), ms.end()), s.max, static_cast<int>(s.count));
}

struct SipFolders {
    std::string scratch;   // Linux path: SIPp's output and trace
    std::string scenarios; // Linux path: SIPp's scenarios
};

RigOptions SipRig(const RunPaths& paths, const std::string& runName, bool registerWithServer) {
    RigOptions options;
    options.binDir = paths.binDir;
    options.runDir = paths.outDir + "\\" + runName;
    options.ringingDurationMs = kRingingDurationMs;
    options.sipLine =
        SipLineOptions{drive::sipp::kServer, "didud", kSippPassword, registerWithServer};
    return options;
}

// One alert: waits for the line to be usable, arms, ends the game after a pause that moves the
// game's end across the 500 ms poll, and waits for the call's ACK in SIPp's trace. The game's
// end as the watcher stamped it, in seconds since midnight; nothing when the alert failed.
std::optional<double> RunOneAlert(AlertRig& rig, const drive::UnixPeer& sipp, int index) {
    if (!drive::WaitUntil([&rig] { return rig.Armable() && !rig.DidudChecked(); }, 30000)) {
        Say("  alert %d: the line was not ready (status: %s)", index + 1,
            rig.SkypeStatusText().c_str());
        return std::nullopt;
    }
    rig.ClickDidud();
    drive::PumpFor(static_cast<DWORD>((index * 97) % 500));
    const std::size_t from = rig.Watcher().Lines().size();
    rig.Watcher().SendLine("disable");
    if (!rig.Watcher().WaitForLine("1010 disabled", 5000)) {
        Say("  alert %d: watcher-sim did not end the game", index + 1);
        return std::nullopt;
    }
    std::optional<double> gameEnd;
    for (const TimelineEvent& event : StampedLines(rig.Watcher(), "watcher", from)) {
        if (event.text.find("1010 disabled") != std::string::npos) {
            gameEnd = event.ms / 1000.0;
            break;
        }
    }
    const bool over = drive::WaitUntil(
        [&sipp, index] {
            return drive::sipp::Count(drive::sipp::Messages(drive::sipp::Trace(sipp)), "ACK ") >
                   index;
        },
        15000);
    rig.Watcher().SendLine("enable");
    if (!over || !rig.Watcher().WaitForLine("1010 enabled", 5000)) {
        Say("  alert %d: no ACK on the wire within 15 s", index + 1);
        return std::nullopt;
    }
    return gameEnd;
}

bool CallDelayAndRingTime(const RunPaths& paths, const SipFolders& folders) {
    const int alerts = std::min(paths.alerts, kMaxAlerts);
    auto sipp = drive::sipp::Start(folders.scratch, folders.scenarios, "bench_ring_cancel.xml",
                                   "-timeout 400");
    if (!sipp) {
        Say("  SIPp did not start");
        return false;
    }
    std::string error;
    auto rig = AlertRig::Start(SipRig(paths, "sip-bench-run", false), error);
    if (!rig) {
        Say("  %s", error.c_str());
        return false;
    }
    std::vector<double> gameEnds;
    for (int i = 0; i < alerts; ++i) {
        const auto gameEnd = RunOneAlert(*rig, *sipp, i);
        if (!gameEnd) {
            break;
        }
        gameEnds.push_back(*gameEnd);
    }
    rig->CloseDidud(15000);
    rig->QuitSimulators();
    sipp->Stop();
    sipp->WaitForExit(10000);

    // The i-th INVITE, 180 and CANCEL on the wire belong to the i-th alert.
    const auto messages = drive::sipp::Messages(drive::sipp::Trace(*sipp));
    const auto invites = drive::sipp::Times(messages, "INVITE ");
    const auto ringings = drive::sipp::Times(messages, "SIP/2.0 180");
    const auto cancels = drive::sipp::Times(messages, "CANCEL ");
    std::vector<double> callDelays;
    std::vector<double> ringTimes;
    std::vector<double> overshoot;
    for (std::size_t i = 0; i < gameEnds.size() && i < invites.size(); ++i) {
        callDelays.push_back((invites[i] - gameEnds[i]) * 1000.0);
    }
    for (std::size_t i = 0; i < ringings.size() && i < cancels.size(); ++i) {
        ringTimes.push_back((cancels[i] - ringings[i]) * 1000.0);
        overshoot.push_back(ringTimes.back() - kRingingDurationMs);
    }
    Say("SIP line: %d alerts through SIPp on 127.0.0.1 (RingingDuration %d ms); on the wire %d "
        "INVITE, %d 180, %d CANCEL",
        static_cast<int>(gameEnds.size()), kRingingDurationMs, static_cast<int>(invites.size()),
        static_cast<int>(ringings.size()), static_cast<int>(cancels.size()));
    if (alerts < kMaxAlerts) {
        Say("  (fewer than %d alerts: %d asked)", kMaxAlerts, alerts);
    }
    PrintFigures("game end -> INVITE on the wire", callDelays);
    PrintFigures("first 180 -> CANCEL (ring time 1000 ms)", ringTimes);
    PrintFigures("CANCEL after the ring time by", overshoot);
    return static_cast<int>(gameEnds.size()) == alerts;
}

// The CPU time (user + kernel) didud.exe spends over `seconds`, in ms.
double IdleCpuMs(AlertRig& rig, int seconds) {
    const ProcessMeter meter(rig.Didud().ProcessHandle(), rig.Options().runDir + "\\didud.exe");
    const CpuTimes before = meter.Cpu();
    drive::PumpFor(static_cast<DWORD>(seconds) * 1000);
    const CpuTimes after = meter.Cpu();
    if (!meter.FromLinux()) {
        Say("  (times from GetProcessTimes: the Linux process was not found)");
    }
    return (after.userMs - before.userMs) + (after.kernelMs - before.kernelMs);
}

bool IdleCpuSipAgainstSkype(const RunPaths& paths, const SipFolders& folders) {
    const int seconds = paths.idleSeconds;
    auto sipp = drive::sipp::Start(folders.scratch, folders.scenarios, "bench_registrar.xml",
                                   "-timeout " + std::to_string(seconds + 240));
    if (!sipp) {
        Say("  SIPp did not start");
        return false;
    }
    std::string error;
    auto rig = AlertRig::Start(SipRig(paths, "sip-bench-idle", true), error);
    if (!rig || !rig->WaitUntilArmable(30000)) {
        Say("  the SIP line did not get ready: %s",
            rig ? rig->SkypeStatusText().c_str() : error.c_str());
        return false;
    }
    const std::size_t tracedBefore = drive::sipp::Messages(drive::sipp::Trace(*sipp)).size();
    const double sipMs = IdleCpuMs(*rig, seconds);
    const auto messages = drive::sipp::Messages(drive::sipp::Trace(*sipp));
    rig->CloseDidud(15000);
    rig->QuitSimulators();
    rig.reset();
    sipp->Stop();
    sipp->WaitForExit(10000);
    const std::vector<drive::sipp::TracedMessage> during(
        messages.begin() + static_cast<std::ptrdiff_t>(std::min(tracedBefore, messages.size())),
        messages.end());
    const int registers = drive::sipp::Count(during, "REGISTER ");
    const int options = drive::sipp::Count(during, "OPTIONS ");

    // Skype: the same program beside skype-sim.
    RigOptions skypeOptions;
    skypeOptions.binDir = paths.binDir;
    skypeOptions.runDir = paths.outDir + "\\sip-bench-skype";
    skypeOptions.ringingDurationMs = kRingingDurationMs;
    rig = AlertRig::Start(skypeOptions, error);
    if (!rig) {
        Say("  %s", error.c_str());
        return false;
    }
    const bool running = rig->WaitUntilArmable(30000);
    const double skypeMs = IdleCpuMs(*rig, seconds);
    rig->CloseDidud(15000);
    rig->QuitSimulators();

    Say("Idle CPU time of didud.exe over %d s (game in progress, alert not armed):", seconds);
    Say("  %-40s %8.1f ms  (%.3f %% of one core; on the wire meanwhile: %d REGISTER, %d OPTIONS)",
        "SIP line (registered at 127.0.0.1)", sipMs, sipMs / (seconds * 10.0), registers, options);
    Say("  %-40s %8.1f ms  (%.3f %% of one core)%s", "Skype (skype-sim)", skypeMs,
        skypeMs / (seconds * 10.0), running ? "" : "  [Skype never went running]");
    if (skypeMs > 0) {
        Say("  %-40s %8.2f", "SIP / Skype", sipMs / skypeMs);
    }
    return running;
}

int RunSipBench(const RunPaths& paths) {
    const SipFolders folders{Env("DIDUD_SIP_SCRATCH"), Env("DIDUD_SIP_SCENARIOS")};
    if (folders.scratch.empty() || folders.scenarios.empty()) {
        Say("BENCH FAILED: run through tests/sip_e2e/netns-run.sh with DIDUD_SIP_SCENARIOS set");
        return 1;
    }
    bool complete = CallDelayAndRingTime(paths, folders);
    std::printf("\n");
    if (const std::string peers = Env("DIDUD_SIP_PEERS"); !peers.empty()) {
        complete = TransportCallDelays(paths, folders.scratch, peers) && complete;
        std::printf("\n");
    }
    complete = IdleCpuSipAgainstSkype(paths, folders) && complete;
    if (paths.soakAlerts > 0) {
        std::printf("\n");
        const SoakPlan plan{SipRig(paths, "sip-soak-run", false), folders.scratch,
                            folders.scenarios, paths.soakAlerts};
        complete = RunSipSoak(plan) && complete;
    }
    if (!complete) {
        Say("(some figures are missing: see the lines above)");
    }
    return complete ? 0 : 1;
}

} // namespace
} // namespace didud::demo

int main(int argc, char** argv) {
    const auto paths = didud::demo::ParseRunPaths(argc, argv, "bench");
    if (!paths) {
        std::fprintf(stderr, "usage: didud-sip-bench.exe [--alerts <n>] [--idle <seconds>] "
                             "[--soak <n>] [--bin <dir>] [--out <dir>]\n");
        return 2;
    }
    return didud::demo::RunSipBench(*paths);
}
