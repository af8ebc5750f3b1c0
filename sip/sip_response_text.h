#pragma once
// A response's code and reason for the log and the user ("486 Busy Here"), the reason made
// printable first: it is the far end's text.

#include "sip/sip_printable.h"
#include "sip/sip_received.h"

#include <string>

namespace didud::sip {

inline std::string ResponseText(const ReceivedMessage& response) {
    std::string text = std::to_string(response.Status());
    if (!response.message.reason.empty()) {
        text.push_back(' ');
        text.append(PrintableText(response.message.reason));
    }
    return text;
}

} // namespace didud::sip
