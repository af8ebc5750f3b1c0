#pragma once
// SIPp as the far end of the SIP line, playing one scenario on 127.0.0.1:5070, and the messages
// of its trace (-trace_msg): their start lines, each with the time SIPp logged it, for checks
// and figures on what went over the wire.

#include "tools/drive/unix_peer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace didud::drive::sipp {

inline constexpr const char* kServer = "127.0.0.1:5070";

// SIPp playing `scenario` (a file in `scenariosDir`), its output and trace in
// <scratch>/<scenario's name>.log and .msg; `extra` adds command-line options. Nothing when it
// could not be started.
std::unique_ptr<UnixPeer> Start(const std::string& scratch, const std::string& scenariosDir,
                                const std::string& scenario, const std::string& extra = {});

// The whole trace so far of SIPp started by Start().
std::string Trace(const UnixPeer& sipp);

struct TracedMessage {
    double seconds; // since local midnight, as SIPp stamps its trace
    std::string startLine;
};

std::vector<TracedMessage> Messages(const std::string& trace);

// How many start lines begin with `prefix` ("INVITE ", "SIP/2.0 180").
int Count(const std::vector<TracedMessage>& messages, const std::string& prefix);

std::optional<double> FirstTime(const std::vector<TracedMessage>& messages,
                                const std::string& prefix);

// The times of every start line that begins with `prefix`, in order.
std::vector<double> Times(const std::vector<TracedMessage>& messages, const std::string& prefix);

} // namespace didud::drive::sipp
