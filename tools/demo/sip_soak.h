#pragma once
// The SIP line over time: alerts in a row through SIPp, one scenario per alert in turn
// (cancelled after ringing, busy, answered, challenged with 401, challenged with 407), then the
// program's private memory, handle count and GDI object count after them beside the same after
// the first 10 alerts, printed as ratios (the goal, flat within 5 %, is printed, never judged).

#include "tools/demo/alert_rig.h"

#include <string>

namespace didud::demo {

struct SoakPlan {
    RigOptions rig;        // on the SIP line at SIPp's address, without registration
    std::string scratch;   // Linux path: SIPp's output and trace
    std::string scenarios; // Linux path: SIPp's scenarios
    int alerts = 500;
};

// True when every alert went through.
bool RunSipSoak(const SoakPlan& plan);

} // namespace didud::demo
