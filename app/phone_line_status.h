#pragma once
// What the status row shows for the SIP line: the line's own state in its own words. The Skype
// line keeps its two words ("running", "doesn't respond") and its log lines.

#include "sip/sip_line.h"

#include <string>

namespace didud {

inline constexpr const char* SkypeLineCaption = "Skype :";
inline constexpr const char* SipLineCaption = "SIP :";

// The status text of the SIP line: the line's own word for its state, except that a ready line
// whose last ping went unanswered (`alive` false) is only just coming up: "connecting". A line
// that is not reachable says why when it knows ("not reachable: connection refused").
std::string SipStatusText(SipLineState state, bool alive, const std::string& reason = {});

} // namespace didud
