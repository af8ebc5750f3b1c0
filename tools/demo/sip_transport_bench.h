#pragma once
// The SIP line's call delay over each transport: n alerts through kamailio over UDP, TCP and TLS
// (the line registered, so a TCP or TLS connection is open), the delay from the game's end to
// the first INVITE reaching kamailio. Printed, never judged.

#include "tools/demo/run_paths.h"

#include <string>

namespace didud::demo {

// `scratch` and `peers` are Linux paths: a folder for the peers and certificates, and
// tests/sip_e2e/peers. False when some figures are missing.
bool TransportCallDelays(const RunPaths& paths, const std::string& scratch,
                         const std::string& peers);

} // namespace didud::demo
