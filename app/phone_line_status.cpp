#include "app/phone_line_status.h"

namespace didud {

std::string SipStatusText(SipLineState state, bool alive) {
    if (state == SipLineState::Ready && !alive) {
        return SipLineStateText(SipLineState::Connecting);
    }
    return SipLineStateText(state);
}

} // namespace didud
