// didud-bench: figures for ZAF Didud under the two simulators, printed, never judged.
//   didud-bench.exe [--alerts <n>] [--idle <seconds>] [--bin <dir>] [--out <dir>]
// 1. Over n alerts (RingingDuration 1000 ms): the delay from the watcher's 1010 going disabled to
//    skype-sim receiving "CALL", and the hang-up time against RingingDuration from the first
//    "RINGING". Both simulators stamp their lines with the same clock (the local time), so the
//    delays are differences of their own stamps.
// 2. The CPU time and memory of didud.exe over an idle stretch beside a watcher with 200 other
//    top-level windows open, after a shorter stretch without them for comparison.
#include "tools/demo/alert_report.h"
#include "tools/demo/alert_rig.h"
#include "tools/demo/run_paths.h"

#include "tools/drive/wait.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace didud::demo {
namespace {

constexpr std::int32_t kRingingDurationMs = 1000;
constexpr int kFillerWindows = 200;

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

double Milliseconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 10000.0; // 100 ns units
}

struct CpuTimes {
    double kernelMs = 0;
    double userMs = 0;
};

CpuTimes ProcessCpu(HANDLE process) {
    FILETIME created, exited, kernel, user;
    CpuTimes times;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        times.kernelMs = Milliseconds(kernel);
        times.userMs = Milliseconds(user);
    }
    return times;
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
    std::optional<PROCESS_MEMORY_COUNTERS_EX> memory;
};

// What didud.exe spends while nothing happens but its polls and pings.
IdleFigures MeasureIdle(HANDLE didud, int seconds) {
    IdleFigures figures;
    const CpuTimes before = ProcessCpu(didud);
    const double wallBefore = drive::SecondsSinceStart();
    drive::PumpFor(static_cast<DWORD>(seconds) * 1000);
    const CpuTimes after = ProcessCpu(didud);
    figures.wallMs = (drive::SecondsSinceStart() - wallBefore) * 1000.0;
    figures.cpu.userMs = after.userMs - before.userMs;
    figures.cpu.kernelMs = after.kernelMs - before.kernelMs;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(didud, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
        figures.memory = memory;
    }
    return figures;
}

void PrintIdle(const char* what, const IdleFigures& idle) {
    const double cpuMs = idle.cpu.userMs + idle.cpu.kernelMs;
    const double periods = idle.wallMs / 500.0;
    Say("  idle didud.exe, %s, %.1f s (about %.0f polls and %.0f pings):", what,
        idle.wallMs / 1000.0, periods, idle.wallMs / 2000.0);
    Say("    CPU time   user %.1f ms + kernel %.1f ms = %.1f ms: %.2f %% of one core, %.2f ms per "
        "500 ms poll period (pings and the banner's animation included)",
        idle.cpu.userMs, idle.cpu.kernelMs, cpuMs, cpuMs * 100.0 / idle.wallMs, cpuMs / periods);
    if (idle.memory) {
        const auto& m = *idle.memory;
        Say("    memory     WorkingSetSize %.1f MB (peak %.1f MB), PrivateUsage %.1f MB%s, "
            "PagefileUsage %.1f MB",
            m.WorkingSetSize / 1048576.0, m.PeakWorkingSetSize / 1048576.0,
            m.PrivateUsage / 1048576.0, m.PrivateUsage == 0 ? " (left at 0 by Wine)" : "",
            m.PagefileUsage / 1048576.0);
    } else {
        Say("    memory     GetProcessMemoryInfo failed");
    }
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

    const HANDLE didud = rig->Didud().ProcessHandle();
    const int baselineSeconds = std::max(5, paths.idleSeconds / 3);
    Say("  measuring %d s idle without filler windows, then %d s with %d ...", baselineSeconds,
        paths.idleSeconds, kFillerWindows);
    // The pointer rests in a corner, away from every window, as on a desk left alone: a pointer
    // over a control keeps the system's hover tracking busy, which is not the program's cost.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    const IdleFigures plain = MeasureIdle(didud, baselineSeconds);
    rig->Watcher().SendLine("windows " + std::to_string(kFillerWindows));
    if (!rig->Watcher().WaitForLine("filler windows open", 30000)) {
        return Fail("watcher-sim did not open its filler windows");
    }
    // Let the first polls over the new windows settle before measuring.
    drive::PumpFor(2000);
    const IdleFigures crowded = MeasureIdle(didud, paths.idleSeconds);
    rig->CloseDidud(15000);
    rig->QuitSimulators();

    Say("%s", "");
    Say("Figures (printed, not judged; both simulators stamp their lines with the local clock):");
    PrintSummary("game end (1010 disabled) -> CALL received", callDelays, true);
    PrintSummary("  the same from this program's receive times", receivedDelays, true);
    PrintSummary("hang-up error against RingingDuration", hangUpErrors, false);
    if (failed > 0) {
        Say("  %d of %d alerts did not go through as they should", failed, paths.alerts);
    }
    PrintIdle("no other windows", plain);
    const std::string crowdedWhat =
        "beside " + std::to_string(kFillerWindows) + " other top-level windows";
    PrintIdle(crowdedWhat.c_str(), crowded);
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
