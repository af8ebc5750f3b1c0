/*
 * Starts SIPp through UnixPeer on a fixed local address and port with a 60-second timeout, writing
 * its message trace next to its log, and reads that trace back as start lines with times. Messages
 * parses the trace text once; Count and FirstTime both filter its result through Times by a
 * start-line prefix.
 */
#include "tools/drive/sipp.h"

#include <regex>
#include <sstream>

namespace didud::drive::sipp {

std::unique_ptr<UnixPeer> Start(const std::string& scratch, const std::string& scenariosDir,
                                const std::string& scenario, const std::string& extra) {
    // The peer's name is the scenario file's name up to its first dot, so "uac.xml" gives uac.log
    // and uac.msg; a name without a dot is kept whole.
    const std::string name = scenario.substr(0, scenario.find('.'));
    return UnixPeer::Start(scratch, name,
                           "sipp -sf '" + scenariosDir + "/" + scenario +
                               "' -i 127.0.0.1 -p 5070 -nostdin -timeout 60 -trace_msg "
                               "-message_file '" +
                               scratch + "/" + name + ".msg' " + extra);
}

std::string Trace(const UnixPeer& sipp) {
    return ReadText(sipp.Base() + ".msg");
}

std::vector<TracedMessage> Messages(const std::string& trace) {
    std::vector<TracedMessage> messages;
    // A separator of dashes followed by date and time; only hours, minutes and seconds are
    // captured, so times restart near zero after midnight.
    static const std::regex stamp(R"(^-+ \d{4}-\d\d-\d\d\s+(\d\d):(\d\d):(\d\d\.\d+))");
    // Either a response's status line or a request line ending in SIP/2.0, with an optional
    // trailing carriage return.
    static const std::regex start(R"(^(SIP/2\.0 \d{3}.*|[A-Z]+ sip:.* SIP/2\.0)\r?$)");
    double now = 0;
    std::istringstream in(trace);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, stamp)) {
            // For example 10:00:01.250 gives 36001.25; every message after it takes this time
            // until the next stamp, and messages before any stamp get 0.
            now = std::stoi(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stod(m[3]);
        } else if (std::regex_match(line, m, start)) {
            // In the status-line branch `.*` can swallow the carriage return, so the capture may
            // still end in one.
            std::string text = m[1];
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            messages.push_back({now, text});
        }
    }
    return messages;
}

int Count(const std::vector<TracedMessage>& messages, const std::string& prefix) {
    return static_cast<int>(Times(messages, prefix).size());
}

std::optional<double> FirstTime(const std::vector<TracedMessage>& messages,
                                const std::string& prefix) {
    const auto times = Times(messages, prefix);
    return times.empty() ? std::nullopt : std::optional<double>(times.front());
}

std::vector<double> Times(const std::vector<TracedMessage>& messages, const std::string& prefix) {
    std::vector<double> times;
    for (const auto& m : messages) {
        // rfind from position 0 tests for the prefix only at the start; an empty prefix matches
        // every line.
        if (m.startLine.rfind(prefix, 0) == 0) {
            times.push_back(m.seconds);
        }
    }
    return times;
}

} // namespace didud::drive::sipp
