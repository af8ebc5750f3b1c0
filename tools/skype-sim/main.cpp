// skype-sim: a stand-in for the telephony client's desktop API, for trying and testing ZAF Didud
// without a phone line. See tools/README.md.

#include "tools/simkit/event_log.h"
#include "tools/simkit/start_options.h"
#include "tools/skype-sim/skype_sim.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<simkit::OptionInfo, 9> kOptions{{
    {"attach", "attach", "status", "status answered to discover (0)"},
    {"protocol", "protocol", "n", "number answered to PROTOCOL (the client's own)"},
    {"ringdelay", "ringdelay", "ms", "from ROUTING to RINGING (300)"},
    {"answerdelay", "answerdelay", "ms", "from RINGING to INPROGRESS (1000)"},
    {"callid", "callid", "n", "id of the first call (1000)"},
    {"earlymedia", "earlymedia on", nullptr, "EARLYMEDIA before RINGING"},
    {"answer", "answer on", nullptr, "calls are answered (INPROGRESS)"},
    {"sync", "sync on", nullptr, "FINISHED reply sent inside the client's WM_COPYDATA"},
    {"nopong", "pong off", nullptr, "do not answer PING"},
}};

} // namespace

int main(int argc, char** argv) {
    const simkit::StartOptions options = simkit::ParseStartOptions(argc, argv, kOptions);
    if (options.help || !options.error.empty()) {
        if (!options.error.empty()) {
            std::fprintf(stderr, "skype-sim: %s\n", options.error.c_str());
        }
        simkit::PrintUsage("Usage: skype-sim [options]", kOptions);
        return options.help ? 0 : 2;
    }
    std::vector<std::string> script;
    if (!options.scriptPath.empty() && !simkit::ReadScript(options.scriptPath, script)) {
        std::fprintf(stderr, "skype-sim: cannot read %s\n", options.scriptPath.c_str());
        return 2;
    }

    {
        skypesim::SkypeSim sim;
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
