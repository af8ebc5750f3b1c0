// watcher-sim: a stand-in for the game-server watcher, for trying and testing ZAF Didud without a
// game. See tools/README.md.

#include "tools/simkit/run_simulator.h"
#include "tools/watcher-sim/watcher_sim.h"

#include <array>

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
    return simkit::RunSimulator<watchersim::WatcherSim>("watcher-sim", argc, argv, kOptions);
}
