// watcher-sim: a stand-in for the game-server watcher, for trying and testing ZAF Didud without a
// game. See tools/README.md.

#include "tools/simkit/event_log.h"
#include "tools/simkit/start_options.h"
#include "tools/watcher-sim/watcher_sim.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<simkit::OptionInfo, 6> kOptions{{
    {"address", "address", "text", "server address in control 1037 (192.168.0.10:27015)"},
    {"name", "name", "text", "server name in control 1027 and the title (Demo server)"},
    {"state", "state", "text", "game-state text in control 1015 (In game)"},
    {"title", "title", "text", "the whole window title (ZAF Watch (<name>))"},
    {"disabled", "disable", nullptr, "start with control 1010 disabled"},
    {"windows", "windows", "n", "also open n hidden filler top-level windows"},
}};

} // namespace

int main(int argc, char** argv) {
    const simkit::StartOptions options = simkit::ParseStartOptions(argc, argv, kOptions);
    if (options.help || !options.error.empty()) {
        if (!options.error.empty()) {
            std::fprintf(stderr, "watcher-sim: %s\n", options.error.c_str());
        }
        simkit::PrintUsage("Usage: watcher-sim [options]", kOptions);
        return options.help ? 0 : 2;
    }
    std::vector<std::string> script;
    if (!options.scriptPath.empty() && !simkit::ReadScript(options.scriptPath, script)) {
        std::fprintf(stderr, "watcher-sim: cannot read %s\n", options.scriptPath.c_str());
        return 2;
    }

    {
        watchersim::WatcherSim sim;
        if (!sim.Start(options.commands, script)) {
            return 1;
        }
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    } // its windows are destroyed here
    simkit::PrintEvent("bye");
    return 0;
}
