#pragma once
// What the status row shows for the SIP line: the line's own state in words. The Skype line
// keeps its two words ("running", "doesn't respond") and its log lines.

#include <string>

namespace didud {

// The SIP line's state as the status row tells it.
enum class SipStatus { NotConfigured, Connecting, Ready, NotReachable, AuthenticationFailed };

inline constexpr const char* SkypeLineCaption = "Skype :";
inline constexpr const char* SipLineCaption = "SIP :";

// The status text of the SIP line: "ready" only while the line answers the program's pings
// (`alive`) and says it is ready; otherwise the line's own state.
std::string SipStatusText(SipStatus state, bool alive);

} // namespace didud
