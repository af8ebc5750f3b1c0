#pragma once
// The messages in a SIPp message trace (-trace_msg): their start lines, each with the time SIPp
// logged it, for checks and figures on what went over the wire.

#include <optional>
#include <string>
#include <vector>

namespace didud::drive::sipp {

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
