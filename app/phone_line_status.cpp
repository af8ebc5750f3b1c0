#include "app/phone_line_status.h"

namespace didud {

std::string SipStatusText(SipStatus state, bool alive) {
    switch (state) {
    case SipStatus::NotConfigured:
        return "not configured";
    case SipStatus::AuthenticationFailed:
        return "authentication failed";
    case SipStatus::NotReachable:
        return "not reachable";
    case SipStatus::Connecting:
        return "connecting";
    case SipStatus::Ready:
        // Ready, but the last ping went unanswered: the line is only just coming up.
        return alive ? "ready" : "connecting";
    }
    return "not reachable";
}

} // namespace didud
