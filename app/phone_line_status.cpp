/*
 * Turns the SIP line's state, liveness and failure reason into one status text.
 */
#include "app/phone_line_status.h"

namespace didud {

std::string SipStatusText(SipLineState state, bool alive, const std::string& reason) {
    // Liveness overrides only the Ready state.
    if (state == SipLineState::Ready && !alive) {
        return SipLineStateText(SipLineState::Connecting);
    }
    if (state == SipLineState::NotReachable && !reason.empty()) {
        return std::string(SipLineStateText(state)) + ": " + reason;
    }
    return SipLineStateText(state);
}

} // namespace didud
