/*
 * Runs a long series of alerts through SIPp to see whether the program's resources grow over time.
 * RunSipSoak starts one AlertRig, and for each alert RunOneAlert starts SIPp on the next scenario
 * in kCases, waits for the line, arms the alert, ends the game in watcher-sim, starts it again and
 * reads SIPp's exit code. Take records private memory, handle count and GDI object count after the
 * tenth alert and again at the end, and PrintRow prints each pair with its ratio. The first
 * failing alert stops the series.
 */
#include "tools/demo/sip_soak.h"

#include "tools/demo/process_meter.h"
#include "tools/drive/sipp.h"
#include "tools/drive/wait.h"

#include <cstdio>
#include <optional>

namespace didud::demo {
namespace {

// The snapshot taken after this many completed alerts is the baseline later figures are divided
// by; with this many or fewer done, no ratios are printed and the soak counts as failed.
constexpr int kEarlyAlerts = 10;
constexpr int kScenarioEnded = 97; // SIPp's exit code for an end the scenario asked for

struct SoakCase {
    const char* scenario;
    const char* what;
};
// Picked in turn by alert index modulo five: alert 7 (i = 6) plays final_486.xml, and alert 11
// starts over with ring_cancel.xml.
constexpr SoakCase kCases[] = {{"ring_cancel.xml", "cancelled after ringing"},
                               {"final_486.xml", "busy"},
                               {"answer_bye.xml", "answered"},
                               {"auth_401.xml", "challenged (401)"},
                               {"auth_407.xml", "challenged (407)"}};

// A figure stays empty when it could not be read, so PrintRow prints dashes instead of a
// misleading zero.
struct Snapshot {
    std::optional<double> privateMb;
    std::optional<DWORD> handles;
    std::optional<DWORD> gdiObjects;
};

Snapshot Take(AlertRig& rig) {
    const HANDLE process = rig.Didud().ProcessHandle();
    const ProcessMeter meter(process, rig.Options().runDir + "\\didud.exe");
    Snapshot snapshot;
    // The memory figure is kept only when the meter also reports FromLinux; otherwise it stays
    // empty.
    if (const auto memory = meter.Memory(); memory && meter.FromLinux()) {
        snapshot.privateMb = memory->privateMb;
    }
    DWORD handles = 0;
    // A failed call or a zero count is taken as not reported rather than as a real handle count.
    if (GetProcessHandleCount(process, &handles) && handles > 0) {
        snapshot.handles = handles;
    }
    if (const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS); gdi > 0) {
        snapshot.gdiObjects = gdi;
    }
    return snapshot;
}

template <typename T>
void PrintRow(const char* what, const std::optional<T>& early, const std::optional<T>& late,
              const char* unit) {
    if (!early || !late) {
        std::printf(
            "    %-16s %12s %12s %8s   (not reported for another process here, as under Wine)\n",
            what, "-", "-", "-");
        return;
    }
    const double a = static_cast<double>(*early);
    const double b = static_cast<double>(*late);
    // The ratio is late over early, e.g. 20.0 MB then 21.0 MB prints 1.050; a zero baseline prints
    // 0.000 instead of dividing by zero.
    std::printf("    %-16s %9.1f %-2s %9.1f %-2s %8.3f\n", what, a, unit, b, unit,
                a > 0 ? b / a : 0.0);
}

// One alert against SIPp playing `scenario`, started for it; true when the scenario went through
// every step.
bool RunOneAlert(AlertRig& rig, const SoakPlan& plan, const char* scenario, std::string& error) {
    // The trace is named after the scenario up to its first dot, so ring_cancel.xml traces to
    // ring_cancel.msg in the scratch folder.
    const std::string name = std::string(scenario).substr(0, std::string(scenario).find('.'));
    const std::string trace = drive::WindowsPath(plan.scratch + "/" + name + ".msg");
    // Removing the previous run's trace lets the wait below see only the file this SIPp opens.
    DeleteFileA(trace.c_str());
    const auto sipp = drive::sipp::Start(plan.scratch, plan.scenarios, scenario);
    // SIPp opens its trace once its socket is bound.
    if (!sipp ||
        !drive::WaitUntil(
            [&trace] { return GetFileAttributesA(trace.c_str()) != INVALID_FILE_ATTRIBUTES; },
            10000)) {
        error = "SIPp did not start";
        return false;
    }
    // Without registration the line is ready while its OPTIONS check is answered: one that fell
    // between two SIPp runs is tried again within 30 s.
    if (!drive::WaitUntil([&rig] { return rig.Armable() && !rig.DidudChecked(); }, 45000)) {
        error = "the line was not ready (status: " + rig.SkypeStatusText() + ")";
        return false;
    }
    rig.ClickDidud();
    rig.Watcher().SendLine("disable");
    const bool ended = rig.Watcher().WaitForLine("1010 disabled", 5000).has_value();
    const auto code = sipp->WaitForExit(20000);
    // The game is started again before any result is judged, so the next alert begins from a
    // running game even after a failure here.
    rig.Watcher().SendLine("enable");
    const bool again = rig.Watcher().WaitForLine("1010 enabled", 5000).has_value();
    if (!ended || !again) {
        error = "watcher-sim did not end or start the game";
        return false;
    }
    // WaitForExit gives no code when SIPp is still running after 20 s, which the message reports
    // as still waiting.
    if (code != kScenarioEnded) {
        error = std::string(scenario) + " did not go through (SIPp: " +
                (code ? std::to_string(*code) : std::string("still waiting")) + ")";
        return false;
    }
    return true;
}

} // namespace

bool RunSipSoak(const SoakPlan& plan) {
    std::string error;
    auto rig = AlertRig::Start(plan.rig, error);
    if (!rig) {
        std::printf("  %s\n", error.c_str());
        return false;
    }
    Snapshot early;
    int done = 0;
    for (int i = 0; i < plan.alerts; ++i) {
        const SoakCase& soakCase = kCases[i % std::size(kCases)];
        if (!RunOneAlert(*rig, plan, soakCase.scenario, error)) {
            std::printf("  alert %d (%s): %s\n", i + 1, soakCase.what, error.c_str());
            break;
        }
        ++done;
        if (done == kEarlyAlerts) {
            early = Take(*rig);
        }
        if (done % 50 == 0) {
            std::printf("  ... %d alerts\n", done);
            std::fflush(stdout);
        }
    }
    // The figures once the last call is over and the line is ready again.
    drive::WaitUntil([&rig] { return rig->Armable(); }, 10000);
    const Snapshot late = Take(*rig);
    rig->CloseDidud(15000);
    rig->QuitSimulators();

    std::printf("Soak: %d of %d alerts in a row through SIPp (each in turn: cancelled after "
                "ringing, busy, answered, challenged with 401, challenged with 407)\n",
                done, plan.alerts);
    if (done <= kEarlyAlerts) {
        std::printf("  (no ratios: the first %d alerts are the yardstick)\n", kEarlyAlerts);
        return false;
    }
    std::printf("    %-16s %12s %12s %8s   (goal: flat, within 5 %%)\n", "", "after 10",
                ("after " + std::to_string(done)).c_str(), "ratio");
    PrintRow("private memory", early.privateMb, late.privateMb, "MB");
    PrintRow("handles", early.handles, late.handles, "");
    PrintRow("GDI objects", early.gdiObjects, late.gdiObjects, "");
    std::fflush(stdout);
    return done == plan.alerts;
}

} // namespace didud::demo
