// didud-bench: figures for ZAF Didud under the two simulators, printed, never judged.
//   didud-bench.exe [--alerts <n>] [--idle <seconds>] [--bin <dir>] [--out <dir>]
// 1. Over n alerts (RingingDuration 1000 ms): the delay from the watcher's 1010 going disabled to
//    skype-sim receiving "CALL", and the hang-up time against RingingDuration from the first
//    "RINGING". Both simulators stamp their lines with the same clock (the local time), so the
//    delays are differences of their own stamps.
// 2. The CPU time and memory of didud.exe over an idle stretch beside a watcher with 200 other
//    top-level windows open.
#include "tools/demo/alert_report.h"
#include "tools/demo/alert_rig.h"
#include "tools/demo/run_paths.h"

#include "tools/drive/wait.h"

#include <windows.h>

#include <psapi.h>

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

// One alert: arm, end the game, wait for the call to be over, start the game again.
std::optional<AlertOutcome> RunOneAlert(AlertRig& rig, std::string& error) {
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
    rig.Watcher().SendLine("disable");
    if (!rig.Watcher().WaitForLine("1010 disabled", 5000) ||
        !rig.Skype().WaitForLine("STATUS FINISHED", 10000) ||
        !rig.Skype().WaitForLine("recv SET SILENT_MODE OFF", 5000)) {
        error = "the alert did not complete";
    }
    AlertExpectation expected;
    expected.number = rig.Options().dialledNumber;
    expected.ringingDurationMs = kRingingDurationMs;
    AlertOutcome outcome =
        AnalyseAlert(StampedLines(rig.Skype(), "skype", skypeFrom),
                     StampedLines(rig.Watcher(), "watcher", watcherFrom), expected);
    rig.Watcher().SendLine("enable");
    if (!rig.Watcher().WaitForLine("1010 enabled", 5000)) {
        error = "watcher-sim did not start the game again";
        return std::nullopt;
    }
    return outcome;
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
    std::vector<double> hangUpErrors;
    int failed = 0;
    for (int i = 1; i <= paths.alerts; ++i) {
        const auto outcome = RunOneAlert(*rig, error);
        if (!outcome) {
            return Fail("alert " + std::to_string(i) + ": " + error);
        }
        const auto call = outcome->CallDelayMs();
        const auto hangUp = outcome->HangUpDelayMs();
        if (call) {
            callDelays.push_back(static_cast<double>(*call));
        }
        if (hangUp) {
            hangUpErrors.push_back(static_cast<double>(*hangUp - kRingingDurationMs));
        }
        failed += outcome->Ok() ? 0 : 1;
        Say("  alert %2d: game end -> CALL %4lld ms, RINGING -> hang-up %5lld ms%s", i,
            static_cast<long long>(call.value_or(-1)), static_cast<long long>(hangUp.value_or(-1)),
            outcome->Ok() ? "" : ("   (" + outcome->problems.front() + ")").c_str());
    }

    rig->Watcher().SendLine("windows " + std::to_string(kFillerWindows));
    if (!rig->Watcher().WaitForLine("filler windows open", 30000)) {
        return Fail("watcher-sim did not open its filler windows");
    }
    // Let the first polls over the new windows settle before measuring.
    drive::WaitUntil([] { return false; }, 2000);
    const HANDLE didud = rig->Didud().ProcessHandle();
    const CpuTimes before = ProcessCpu(didud);
    const double wallBefore = drive::SecondsSinceStart();
    drive::WaitUntil([] { return false; }, static_cast<DWORD>(paths.idleSeconds) * 1000);
    const CpuTimes after = ProcessCpu(didud);
    const double wallMs = (drive::SecondsSinceStart() - wallBefore) * 1000.0;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    const bool haveMemory = GetProcessMemoryInfo(
        didud, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    rig->CloseDidud(15000);
    rig->QuitSimulators();

    const double userMs = after.userMs - before.userMs;
    const double kernelMs = after.kernelMs - before.kernelMs;
    const double polls = wallMs / 500.0;
    Say("%s", "");
    Say("Figures (printed, not judged):");
    PrintSummary("game end (1010 disabled) -> CALL received", callDelays, true);
    PrintSummary("hang-up error against RingingDuration", hangUpErrors, false);
    if (failed > 0) {
        Say("  %d of %d alerts did not go through as they should", failed, paths.alerts);
    }
    Say("  idle didud.exe over %.1f s (%d filler windows, about %.0f polls and %.0f pings):",
        wallMs / 1000.0, kFillerWindows, polls, wallMs / 2000.0);
    Say("    CPU time   user %.1f ms + kernel %.1f ms = %.1f ms (%.3f %% of one core, %.2f ms a "
        "poll)",
        userMs, kernelMs, userMs + kernelMs, (userMs + kernelMs) * 100.0 / wallMs,
        (userMs + kernelMs) / polls);
    if (haveMemory) {
        Say("    memory     WorkingSetSize %.1f MB, PeakWorkingSetSize %.1f MB, PrivateUsage %.1f "
            "MB"
            "%s, PagefileUsage %.1f MB",
            memory.WorkingSetSize / 1048576.0, memory.PeakWorkingSetSize / 1048576.0,
            memory.PrivateUsage / 1048576.0, memory.PrivateUsage == 0 ? " (not filled)" : "",
            memory.PagefileUsage / 1048576.0);
    } else {
        Say("    memory     GetProcessMemoryInfo failed (error %lu)", GetLastError());
    }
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
