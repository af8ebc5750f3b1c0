// skype-sim: a stand-in for the telephony client's desktop API, for trying and testing ZAF Didud
// without a phone line. See tools/README.md.

#include "tools/simkit/run_simulator.h"
#include "tools/skype-sim/skype_sim.h"

#include <array>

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
    return simkit::RunSimulator<skypesim::SkypeSim>("skype-sim", argc, argv, kOptions);
}
