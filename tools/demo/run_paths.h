#pragma once
// Where a demo or benchmark run finds the programs and puts what it makes.

#include <optional>
#include <string>

namespace didud::demo {

struct RunPaths {
    std::string binDir; // didud.exe, skype-sim.exe, watcher-sim.exe
    std::string outDir; // screenshots, the run's folder with its log.txt
    int alerts = 20;    // benchmark only
    int idleSeconds = 60;
    int soakAlerts = 500; // the SIP line's soak; 0 for none
};

// "--bin <dir>", "--out <dir>", "--alerts <n>", "--idle <s>", "--soak <n>". Defaults: this
// program's folder, and <bin>\..\<outName>. Nothing on a bad command line.
std::optional<RunPaths> ParseRunPaths(int argc, char** argv, const std::string& outName);

} // namespace didud::demo
