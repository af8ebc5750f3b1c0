// didud-demo: one whole alert with the two simulators, told as a timeline.
//   didud-demo.exe [--bin <dir>] [--out <dir>]
// Defaults: the programs beside this one, the output in <bin>\..\demo.
#include "tools/demo/alert_report.h"
#include "tools/demo/alert_rig.h"
#include "tools/demo/run_paths.h"
#include "tools/drive/wait.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace didud::demo {
namespace {

// Used three ways: it is given to the rig, it is the ring time the analysis expects, and it sets
// how long to wait for the hang-up.
constexpr std::int32_t kRingingDurationMs = 3000;
// The blanks are kept on purpose; skype-sim must receive the number without them.
constexpr const char* kPhoneNumber = "33 6 12 34 56 78";
// Written out by hand: the demo checks the program's own removal of the blanks.
constexpr const char* kDialledNumber = "+33612345678";

// Each line is flushed at once, so the narration keeps its order even when stdout is a pipe.
void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void Introduce() {
    Say("ZAF Didud rings your mobile phone when the game you watch in ZAF Watch ends.");
    Say("It reads the watcher's window twice a second; once you arm the alert and the game ends,");
    Say("it calls your number through Skype, lets it ring for the time you chose and hangs up:");
    Say("the ringing phone is the alert. Here watcher-sim and skype-sim stand in for both "
        "programs.");
    Say("");
    Say("The demo arms the alert by clicking \"Didud when this game ends\", ends the game in the");
    Say("watcher, and shows the call to \"" + std::string(kPhoneNumber) + "\" (dialled as " +
        kDialledNumber + ") hung up " + std::to_string(kRingingDurationMs / 1000) +
        " s after it began to ring.");
    Say("");
}

// A file that cannot be opened gives an empty string, so the log section then prints nothing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The 1 it returns is passed up through RunDemo as the process's exit code.
int Fail(const std::string& reason) {
    Say("");
    Say("DEMO FAILED: " + reason);
    return 1;
}

// Runs one alert step by step: start, wait until the alert can be armed, arm, end the game, then
// wait for the call, the ringing and the hang-up. It judges the Skype and watcher lines taken
// before Close and prints the full timeline. A failed start or a missing step ends the demo at
// once with 1; once the hang-up step is reached, the rest always runs and the problems are judged
// at the end.
int RunDemo(const RunPaths& paths) {
    Introduce();
    RigOptions options;
    options.binDir = paths.binDir;
    options.runDir = paths.outDir + "\\run";
    options.phoneNumber = kPhoneNumber;
    options.dialledNumber = kDialledNumber;
    options.ringingDurationMs = kRingingDurationMs;
    options.ringDelayMs = 500;
    // The run's start is kept because the stamps are times of day; UnwrapMidnight uses it to put
    // events after a midnight in order.
    const std::int64_t runStart = LocalTimeOfDayMs();

    Say("[demo] starting watcher-sim, skype-sim and ZAF Didud (settings fresh in the registry)");
    std::string error;
    // On failure it gives no rig and leaves the reason in error.
    auto rig = AlertRig::Start(options, error);
    if (!rig) {
        return Fail(error);
    }
    rig->ArrangeWindows();

    Say("[demo] waiting for ZAF Didud to see Skype running and the game in progress");
    // The failure message adds the Skype status text, which is what shows why arming was never
    // possible.
    if (!rig->WaitUntilArmable(30000)) {
        return Fail("the check box never became usable (Skype status \"" + rig->SkypeStatusText() +
                    "\")");
    }
    Say("[demo] arming the alert: click on \"Didud when this game ends\"");
    rig->ClickDidud();
    // Both must appear within 5 s each: the check mark in the window and the SET SILENT_MODE ON
    // that skype-sim received.
    if (!drive::WaitUntil([&] { return rig->DidudChecked(); }, 5000) ||
        !rig->Skype().WaitForLine("recv SET SILENT_MODE ON", 5000)) {
        return Fail("the click did not arm the alert (no check mark or no SET SILENT_MODE ON)");
    }
    const std::string stem = paths.outDir + "\\demo-";
    rig->Screenshot(stem + "1-armed");
    rig->Note("screenshot 1: alert armed");

    Say("[demo] ending the game in the watcher (its \"Join game\" button goes disabled)");
    rig->Note("watcher-sim: disable");
    rig->Watcher().SendLine("disable");
    // watcher-sim confirms the change by printing a line for control 1010.
    if (!rig->Watcher().WaitForLine("1010 disabled", 5000)) {
        return Fail("watcher-sim did not end the game");
    }
    // Only for the reader and the screenshots: the game's end is the button going disabled.
    rig->Watcher().SendLine("state Game over");
    // The trailing space matches only the CALL command itself. The 5 s count from the watcher's
    // confirmation.
    if (!rig->Skype().WaitForLine("recv CALL ", 5000)) {
        return Fail("ZAF Didud placed no call within 5 s of the game's end");
    }
    Say("[demo] the call is placed; waiting for the phone to ring");
    if (!rig->Skype().WaitForLine("STATUS RINGING", 5000)) {
        return Fail("the call never rang");
    }
    rig->Screenshot(stem + "2-ringing");
    rig->Note("screenshot 2: during the call");
    Say("[demo] ringing; ZAF Didud should hang up after " + std::to_string(kRingingDurationMs) +
        " ms");
    // 3000 + 10000 = 13000 ms, the ring time plus margin for the call setup.
    const DWORD endTimeout = static_cast<DWORD>(kRingingDurationMs) + 10000;
    if (!rig->Skype().WaitForLine("STATUS FINISHED", endTimeout) ||
        !rig->Skype().WaitForLine("recv SET SILENT_MODE OFF", 5000)) {
        // Judged below with every line; carry on to show what happened.
        Say("[demo] the call did not end as expected");
    }
    // Read before Close, since the window is gone afterwards.
    const bool unchecked = !rig->DidudChecked();
    rig->Screenshot(stem + "3-after");
    rig->Note("screenshot 3: after the call");
    // What is judged ends here: the "Close" button sends one more SET SILENT_MODE OFF.
    const auto skypeLines = StampedLines(rig->Skype(), "skype");
    const auto watcherLines = StampedLines(rig->Watcher(), "watcher");

    Say("[demo] closing ZAF Didud with its \"Close\" button");
    // The result is noted for the timeline and counted as a problem below.
    const bool closed = rig->CloseDidud(15000);
    rig->Note(closed ? "didud.exe ended" : "didud.exe still running after \"Close\"");
    rig->QuitSimulators();

    AlertExpectation expected;
    expected.number = kDialledNumber;
    expected.ringingDurationMs = kRingingDurationMs;
    // Problems in the window's state are added to those found in the lines.
    AlertOutcome outcome = AnalyseAlert(skypeLines, watcherLines, expected);
    if (!unchecked) {
        outcome.problems.push_back("the check box was still checked after the call");
    }
    if (!closed) {
        outcome.problems.push_back("ZAF Didud did not end after its \"Close\" button");
    }

    // These are taken again, so the timeline also shows what came after Close, which the judged
    // lines leave out.
    auto all = MergeTimeline({StampedLines(rig->Watcher(), "watcher"),
                              StampedLines(rig->Skype(), "skype"), rig->Notes()});
    UnwrapMidnight(all, runStart);
    Say("");
    Say("Timeline (watcher = watcher-sim, skype = skype-sim, demo = what this demo did;");
    Say("PING/PONG every 2 s left out):");
    std::size_t keepAlives = 0;
    for (const TimelineEvent& event : all) {
        if (IsKeepAlive(event)) {
            ++keepAlives;
            continue;
        }
        Say("  " + FormatEvent(event));
    }
    // Each exchange is one PING and one PONG, so two events: 9 left out count as 4 exchanges.
    Say("  (" + std::to_string(keepAlives / 2) + " PING/PONG exchanges left out)");

    Say("");
    Say("What happened:");
    // Each figure prints only when the analysis found both of its ends.
    if (const auto delay = outcome.CallDelayMs()) {
        Say("  game end -> CALL " + outcome.targets.front() + " received by skype-sim: " +
            std::to_string(*delay) + " ms (the watcher is read every 500 ms)");
    }
    if (const auto delay = outcome.HangUpDelayMs()) {
        // A call id that was never found prints as 0.
        Say("  first RINGING -> hang-up (SET CALL " + std::to_string(outcome.callId.value_or(0)) +
            " STATUS FINISHED): " + std::to_string(*delay) + " ms, RingingDuration " +
            std::to_string(kRingingDurationMs) + " ms");
    }
    if (outcome.silentOffMs && outcome.finishedMs) {
        Say("  FINISHED -> SET SILENT_MODE OFF: " +
            std::to_string(*outcome.silentOffMs - *outcome.finishedMs) + " ms");
    }
    Say(std::string("  check box after the call: ") + (unchecked ? "unchecked" : "checked"));

    Say("");
    Say("ZAF Didud's debug log (" + rig->LogPath() + "):");
    std::istringstream log(ReadFile(rig->LogPath()));
    for (std::string line; std::getline(log, line);) {
        // Lines ending in CRLF lose the carriage return before they are printed.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        Say("  " + line);
    }

    Say("");
    Say("Screenshots of the watcher and ZAF Didud (BMP, armed, ringing, after): " + stem + "*.bmp");
    // Every problem is listed before the failure, so one run shows them all.
    if (!outcome.Ok()) {
        for (const std::string& problem : outcome.problems) {
            Say("PROBLEM: " + problem);
        }
        return Fail("the alert did not go through as it should");
    }
    Say("DEMO OK: one call to " + expected.number + ", hung up " +
        std::to_string(*outcome.HangUpDelayMs()) + " ms after it began to ring, silent mode " +
        "off again, alert disarmed.");
    return 0;
}

} // namespace
} // namespace didud::demo

int main(int argc, char** argv) {
    // "demo" names the default output folder, <bin>\..\demo. A bad command line returns 2, which
    // tells it apart from a failed demo's 1.
    const auto paths = didud::demo::ParseRunPaths(argc, argv, "demo");
    if (!paths) {
        std::fprintf(stderr, "usage: didud-demo.exe [--bin <dir>] [--out <dir>]\n");
        return 2;
    }
    return didud::demo::RunDemo(*paths);
}
