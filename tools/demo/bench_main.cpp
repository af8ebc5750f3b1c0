// didud-bench: figures for ZAF Didud under the two simulators, printed, never judged.
//   didud-bench.exe [--alerts <n>] [--idle <seconds>] [--bin <dir>] [--out <dir>]
// 1. Over n alerts (RingingDuration 1000 ms): the delay from the watcher's 1010 going disabled to
//    skype-sim receiving "CALL", and the hang-up time against RingingDuration from the first
//    "RINGING". Both simulators stamp their lines with the same clock (the local time), so the
//    delays are differences of their own stamps.
// 2. The idle cost of didud.exe beside a watcher with 200 other top-level windows open, in the
//    three states it lives in (main window visible, minimised, hidden in the tray), on each of
//    its two phone lines (Skype, then SIP): CPU time, resident set and private memory, each
//    beside the same figure for minimal-poller.exe, a program that only polls the same windows
//    and pings Skype the same way, measured over the same stretch.
//    The SIP line's server is DIDUD_BENCH_SIP_SERVER (host:port); without it the line points at
//    a closed loopback port (it then retries its registration); "none" leaves the SIP line out.
#include "resources/resource_ids.h"
#include "tools/demo/alert_report.h"
#include "tools/demo/alert_rig.h"
#include "tools/demo/process_meter.h"
#include "tools/demo/run_paths.h"
#include "tools/drive/registry.h"
#include "tools/drive/window_driver.h"

#include "tools/drive/wait.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace didud::demo {
namespace {

constexpr std::int32_t kRingingDurationMs = 1000;
constexpr int kFillerWindows = 200;
// Where the SIP line goes when no server is given: a loopback port nothing listens on.
constexpr const char* kClosedLoopbackPort = "127.0.0.1:9";
constexpr DWORD kStartTimeoutMs = 30000;

void Say(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

int Fail(const std::string& reason) {
    Say("BENCH FAILED: %s", reason.c_str());
    return 1;
}

void PrintSummary(const char* what, const std::vector<double>& values, bool withP95) {
    const Summary s = Summarise(values);
    if (withP95) {
        Say("  %-44s median %7.1f ms   p95 %7.1f ms   max %7.1f ms   (n=%d)", what, s.median, s.p95,
            s.max, static_cast<int>(s.count));
    } else {
        Say("  %-44s median %7.1f ms   max %7.1f ms   (n=%d)", what, s.median, s.max,
            static_cast<int>(s.count));
    }
}

struct AlertSample {
    AlertOutcome outcome;
    // The same delay from the times this program received the two lines, as a check that the
    // simulators' own stamps agree.
    std::optional<double> receivedDelayMs;
};

std::optional<double> FirstLineSeconds(const drive::ChildProcess& process, std::size_t from,
                                       const std::string& text) {
    const auto lines = process.Lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].text.find(text) != std::string::npos) {
            return lines[i].seconds;
        }
    }
    return std::nullopt;
}

// One alert: arm, wait `phaseMs`, end the game, wait for the call to be over, start the game
// again. The pause moves the game's end across the 500 ms poll: arming follows a poll closely,
// so without it every alert would end the game at the same point of the poll's period.
std::optional<AlertSample> RunOneAlert(AlertRig& rig, DWORD phaseMs, std::string& error) {
    if (!rig.WaitUntilArmable(10000)) {
        error = "the check box did not become usable";
        return std::nullopt;
    }
    const std::size_t skypeFrom = rig.Skype().Lines().size();
    const std::size_t watcherFrom = rig.Watcher().Lines().size();
    rig.ClickDidud();
    if (!drive::WaitUntil([&rig] { return rig.DidudChecked(); }, 5000) ||
        !rig.Skype().WaitForLine("recv SET SILENT_MODE ON", 5000)) {
        error = "the click did not arm the alert";
        return std::nullopt;
    }
    drive::PumpFor(phaseMs);
    rig.Watcher().SendLine("disable");
    if (!rig.Watcher().WaitForLine("1010 disabled", 5000) ||
        !rig.Skype().WaitForLine("STATUS FINISHED", 10000) ||
        !rig.Skype().WaitForLine("recv SET SILENT_MODE OFF", 5000)) {
        error = "the alert did not complete";
    }
    AlertExpectation expected;
    expected.number = rig.Options().dialledNumber;
    expected.ringingDurationMs = kRingingDurationMs;
    AlertSample sample;
    sample.outcome = AnalyseAlert(StampedLines(rig.Skype(), "skype", skypeFrom),
                                  StampedLines(rig.Watcher(), "watcher", watcherFrom), expected);
    const auto gameEnd = FirstLineSeconds(rig.Watcher(), watcherFrom, "1010 disabled");
    const auto call = FirstLineSeconds(rig.Skype(), skypeFrom, "recv CALL ");
    if (gameEnd && call) {
        sample.receivedDelayMs = (*call - *gameEnd) * 1000.0;
    }
    rig.Watcher().SendLine("enable");
    if (!rig.Watcher().WaitForLine("1010 enabled", 5000)) {
        error = "watcher-sim did not start the game again";
        return std::nullopt;
    }
    return sample;
}

struct IdleFigures {
    double wallMs = 0;
    CpuTimes cpu;
    std::optional<MemoryFigures> memory;

    double CpuMs() const { return cpu.userMs + cpu.kernelMs; }
    double CpuPercent() const { return wallMs > 0 ? CpuMs() * 100.0 / wallMs : 0; }
    double ResidentMb() const { return memory ? memory->residentMb : 0; }
    double PrivateMb() const { return memory ? memory->privateMb : 0; }
    double PeakResidentMb() const { return memory ? memory->peakResidentMb : 0; }
};

// What each of the processes spends over the same stretch while nothing happens but their polls
// and pings.
std::vector<IdleFigures> MeasureIdle(const std::vector<const ProcessMeter*>& processes,
                                     int seconds) {
    std::vector<CpuTimes> before;
    for (const ProcessMeter* process : processes) {
        before.push_back(process->Cpu());
    }
    const double wallBefore = drive::SecondsSinceStart();
    drive::PumpFor(static_cast<DWORD>(seconds) * 1000);
    const double wallMs = (drive::SecondsSinceStart() - wallBefore) * 1000.0;
    std::vector<IdleFigures> figures;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const CpuTimes after = processes[i]->Cpu();
        IdleFigures idle;
        idle.wallMs = wallMs;
        idle.cpu.userMs = after.userMs - before[i].userMs;
        idle.cpu.kernelMs = after.kernelMs - before[i].kernelMs;
        idle.memory = processes[i]->Memory();
        figures.push_back(idle);
    }
    return figures;
}

struct StateFigures {
    const char* line;
    const char* state;
    IdleFigures didud;
    IdleFigures minimal;
};

std::string Ratio(double ours, double yardstick) {
    if (yardstick <= 0) {
        return "  -  ";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.2fx", ours / yardstick);
    return text;
}

void PrintStates(const std::vector<StateFigures>& states, bool fromLinux) {
    Say("  idle cost beside the watcher and %d other top-level windows, didud.exe against "
        "minimal-poller.exe over the same stretch (goal: CPU within 1.2x, private memory within "
        "1.5x):",
        kFillerWindows);
    Say("    %-5s %-10s %8s %8s %6s   %8s %8s %6s   %8s %8s %6s", "line", "state", "CPU", "minimal",
        "ratio", "RSS MB", "minimal", "ratio", "priv MB", "minimal", "ratio");
    for (const StateFigures& s : states) {
        Say("    %-5s %-10s %6.2f %% %6.2f %% %6s   %8.1f %8.1f %6s   %8.1f %8.1f %6s", s.line,
            s.state, s.didud.CpuPercent(), s.minimal.CpuPercent(),
            Ratio(s.didud.CpuPercent(), s.minimal.CpuPercent()).c_str(), s.didud.ResidentMb(),
            s.minimal.ResidentMb(), Ratio(s.didud.ResidentMb(), s.minimal.ResidentMb()).c_str(),
            s.didud.PrivateMb(), s.minimal.PrivateMb(),
            Ratio(s.didud.PrivateMb(), s.minimal.PrivateMb()).c_str());
    }
    Say("    (CPU in %% of one core; RSS the resident set; private memory the pages no other "
        "process maps%s)",
        fromLinux ? ", Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup" : "");
    for (const StateFigures& s : states) {
        const double periods = s.didud.wallMs / 500.0;
        Say("    %s %s, %.1f s: didud.exe %.1f ms CPU (user %.1f + kernel %.1f), %.2f ms per 500 "
            "ms poll; minimal %.1f ms (%.2f ms per poll); peak resident set %.1f MB against "
            "%.1f MB",
            s.line, s.state, s.didud.wallMs / 1000.0, s.didud.CpuMs(), s.didud.cpu.userMs,
            s.didud.cpu.kernelMs, s.didud.CpuMs() / periods, s.minimal.CpuMs(),
            s.minimal.CpuMs() / periods, s.didud.PeakResidentMb(), s.minimal.PeakResidentMb());
    }
}

// The three states of an idle ZAF Didud, reached as a user reaches them; each one measured
// beside the minimal program. Empty with a reason in `error` when a state was not reached.
std::vector<StateFigures> MeasureStates(const char* line, HWND main,
                                        const drive::ChildProcess& program,
                                        const std::string& exePath, const ProcessMeter& minimal,
                                        int seconds, std::string& error) {
    const HWND application = GetWindow(main, GW_OWNER);
    const DWORD pid = program.ProcessId();
    const ProcessMeter didud(program.ProcessHandle(), exePath);
    if (didud.FromLinux() && minimal.FromLinux()) {
        Say("  (%s line: CPU times and memory read from /proc: under Wine a program sees only "
            "its own times, and no private bytes)",
            line);
    }
    std::vector<StateFigures> states;
    const auto measure = [&](const char* state) {
        const auto figures = MeasureIdle({&didud, &minimal}, seconds);
        states.push_back({line, state, figures[0], figures[1]});
    };

    measure("visible");

    PostMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    if (!drive::WaitUntil([&] { return IsIconic(application) != FALSE; }, 10000)) {
        error = "the program did not minimise";
        return {};
    }
    drive::PumpFor(1000);
    measure("minimised");

    // The tray icon is switched on in the options, as a user does, then the program minimised
    // into the tray.
    PostMessageA(application, WM_SYSCOMMAND, SC_RESTORE, 0);
    if (!drive::WaitUntil([&] { return IsIconic(application) == FALSE && IsWindowVisible(main); },
                          10000)) {
        error = "the program did not come back from its minimised state";
        return {};
    }
    drive::PostClick(main, IDC_MAIN_OPTIONS);
    HWND options = nullptr;
    drive::WaitUntil(
        [&] {
            // Shown once it is filled in from the settings.
            options = drive::FindProcessWindow(pid, "#32770", "Options");
            return options != nullptr && IsWindowVisible(options);
        },
        10000);
    if (options == nullptr || !drive::ClickButton(options, IDC_OPT_USE_ICON) ||
        !drive::IsChecked(options, IDC_OPT_USE_ICON) || !drive::PostClick(options, IDOK) ||
        !drive::WaitUntil([&] { return IsWindow(options) == FALSE; }, 10000)) {
        error = "the tray icon could not be switched on in the options";
        return {};
    }
    PostMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    if (!drive::WaitUntil([&] { return !IsWindowVisible(main) && !IsWindowVisible(application); },
                          10000)) {
        error = "the program did not go into the tray";
        return {};
    }
    drive::PumpFor(1000);
    measure("tray");
    return states;
}

// The SIP line's server for the idle states: DIDUD_BENCH_SIP_SERVER, or a closed loopback port.
std::string SipServerForBench() {
    const char* server = std::getenv("DIDUD_BENCH_SIP_SERVER");
    return server != nullptr && *server != '\0' ? server : kClosedLoopbackPort;
}

// Fresh settings as the rig writes them, with the SIP line chosen and pointed at `server`
// (registration on, no password: the bench's registrar asks for none).
bool WriteSipSettings(const RigOptions& options, const std::string& server) {
    drive::DeleteSettingsKey();
    return drive::SetSetting("PhoneNumber", options.phoneNumber) &&
           drive::SetSetting("RingingDuration", static_cast<DWORD>(options.ringingDurationMs)) &&
           drive::SetSetting("UseSilentMode", DWORD{1}) &&
           drive::SetSetting("DisableSMAfterCall", DWORD{1}) &&
           drive::SetSetting("PhoneLine", DWORD{1}) && drive::SetSetting("SipServer", server) &&
           drive::SetSetting("SipUser", std::string("didud")) &&
           drive::SetSetting("SipRegister", DWORD{1});
}

// ZAF Didud started again on the SIP line, from the run's folder, and measured in its three
// states as on the Skype line; closed again afterwards.
std::vector<StateFigures> MeasureSipStates(const RigOptions& options, const std::string& server,
                                           const ProcessMeter& minimal, int seconds,
                                           std::string& error) {
    if (!WriteSipSettings(options, server)) {
        error = "cannot write the settings of the SIP line";
        return {};
    }
    const std::string exePath = options.runDir + "\\didud.exe";
    auto didud = drive::ChildProcess::Start(exePath, "", options.runDir);
    HWND main = nullptr;
    if (!didud || !drive::WaitUntil(
                      [&] {
                          main = drive::FindProcessWindow(didud->ProcessId(), IDW_MAIN_CLASS);
                          return main != nullptr && IsWindowVisible(main);
                      },
                      kStartTimeoutMs)) {
        error = "didud.exe did not show its main window";
        return {};
    }
    // Registered when a server answers; against a closed port the line keeps trying.
    const bool ready =
        drive::WaitUntil([&] { return drive::ControlText(main, IDC_MAIN_SKYPE_STATUS) == "ready"; },
                         server == kClosedLoopbackPort ? 3000 : kStartTimeoutMs);
    Say("  SIP line at %s%s: status \"%s\"%s", server.c_str(),
        server == kClosedLoopbackPort ? " (nothing listens there)" : "",
        drive::ControlText(main, IDC_MAIN_SKYPE_STATUS).c_str(), ready ? "" : " (not registered)");
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    drive::PumpFor(2000);
    auto states = MeasureStates("SIP", main, *didud, exePath, minimal, seconds, error);
    drive::PostClick(main, IDC_MAIN_CLOSE);
    if (!didud->WaitForExit(15000)) {
        didud->Kill();
    }
    return states;
}

int RunBench(const RunPaths& paths) {
    Say("ZAF Didud benchmark: %d alerts (RingingDuration %d ms), then %d s of idle polling beside "
        "%d other top-level windows.",
        paths.alerts, kRingingDurationMs, paths.idleSeconds, kFillerWindows);
    RigOptions options;
    options.binDir = paths.binDir;
    options.runDir = paths.outDir + "\\run";
    options.ringingDurationMs = kRingingDurationMs;
    options.ringDelayMs = 50;
    std::string error;
    auto rig = AlertRig::Start(options, error);
    if (!rig) {
        return Fail(error);
    }

    std::vector<double> callDelays;
    std::vector<double> receivedDelays;
    std::vector<double> hangUpErrors;
    int failed = 0;
    for (int i = 1; i <= paths.alerts; ++i) {
        // Steps of 25 ms (then round again) spread the game's end over the poll period.
        const auto phaseMs = static_cast<DWORD>((i - 1) * 25 % 500);
        const auto sample = RunOneAlert(*rig, phaseMs, error);
        if (!sample) {
            return Fail("alert " + std::to_string(i) + ": " + error);
        }
        const AlertOutcome& outcome = sample->outcome;
        const auto call = outcome.CallDelayMs();
        const auto hangUp = outcome.HangUpDelayMs();
        if (call) {
            callDelays.push_back(static_cast<double>(*call));
        }
        if (sample->receivedDelayMs) {
            receivedDelays.push_back(*sample->receivedDelayMs);
        }
        if (hangUp) {
            hangUpErrors.push_back(static_cast<double>(*hangUp - kRingingDurationMs));
        }
        failed += outcome.Ok() ? 0 : 1;
        const std::string note = outcome.Ok() ? "" : "   (" + outcome.problems.front() + ")";
        Say("  alert %2d: game end -> CALL %4lld ms, RINGING -> hang-up %5lld ms%s", i,
            static_cast<long long>(call.value_or(-1)), static_cast<long long>(hangUp.value_or(-1)),
            note.c_str());
    }

    rig->Watcher().SendLine("windows " + std::to_string(kFillerWindows));
    if (!rig->Watcher().WaitForLine("filler windows open", 30000)) {
        return Fail("watcher-sim did not open its filler windows");
    }
    auto minimal = drive::ChildProcess::Start(paths.binDir + "\\minimal-poller.exe");
    if (!minimal || !minimal->WaitForLine("attached", 30000)) {
        return Fail("minimal-poller.exe did not attach to skype-sim");
    }
    const std::string sipServer = SipServerForBench();
    Say("  measuring %d s idle in each of three states on the Skype line%s, beside %d other "
        "top-level windows ...",
        paths.idleSeconds, sipServer == "none" ? "" : ", then on the SIP line", kFillerWindows);
    // The pointer rests in a corner, away from every window, as on a desk left alone: a pointer
    // over a control keeps the system's hover tracking busy, which is not the program's cost.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    // Let the first polls over the new windows settle before measuring.
    drive::PumpFor(2000);
    const ProcessMeter minimalMeter(minimal->ProcessHandle(),
                                    paths.binDir + "\\minimal-poller.exe");
    const std::string exePath = rig->Options().runDir + "\\didud.exe";
    auto states = MeasureStates("Skype", rig->MainWindow(), rig->Didud(), exePath, minimalMeter,
                                paths.idleSeconds, error);
    if (states.empty()) {
        minimal->Kill();
        return Fail(error);
    }
    rig->CloseDidud(15000);
    if (sipServer != "none") {
        const auto sip =
            MeasureSipStates(rig->Options(), sipServer, minimalMeter, paths.idleSeconds, error);
        if (sip.empty()) {
            minimal->Kill();
            return Fail("SIP line: " + error);
        }
        states.insert(states.end(), sip.begin(), sip.end());
    }
    minimal->Kill();
    rig->QuitSimulators();

    Say("%s", "");
    Say("Figures (printed, not judged; both simulators stamp their lines with the local clock):");
    PrintSummary("game end (1010 disabled) -> CALL received", callDelays, true);
    PrintSummary("  the same from this program's receive times", receivedDelays, true);
    PrintSummary("hang-up error against RingingDuration", hangUpErrors, false);
    if (failed > 0) {
        Say("  %d of %d alerts did not go through as they should", failed, paths.alerts);
    }
    PrintStates(states, minimalMeter.FromLinux());
    return 0;
}

} // namespace
} // namespace didud::demo

int main(int argc, char** argv) {
    const auto paths = didud::demo::ParseRunPaths(argc, argv, "bench");
    if (!paths) {
        std::fprintf(stderr, "usage: didud-bench.exe [--alerts <n>] [--idle <seconds>] "
                             "[--bin <dir>] [--out <dir>]\n");
        return 2;
    }
    return didud::demo::RunBench(*paths);
}
