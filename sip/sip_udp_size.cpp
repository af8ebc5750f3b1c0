/*
 * Reads and rewrites the transport token of a request's top Via, the three letters right after
 * "SIP/2.0/", so that a request can move between UDP and TCP.
 */
#include "sip/sip_udp_size.h"

#include "sip/sip_text.h"

#include <string>

namespace didud::sip {
namespace {

constexpr std::string_view kProtocol = "SIP/2.0/";

SipHeader* TopVia(SipMessage& request) {
    for (SipHeader& h : request.headers) {
        if (h.name == "Via") {
            return &h;
        }
    }
    return nullptr;
}

} // namespace

bool ViaSaysTcp(const SipMessage& request) {
    const std::string* via = request.Find("Via");
    if (via == nullptr) {
        return false;
    }
    const std::string_view value = TrimBlanks(*via);
    // Something must follow the three transport letters, so a bare "SIP/2.0/TCP" is not taken;
    // both comparisons ignore case.
    return value.size() > kProtocol.size() + 3 &&
           EqualsNoCase(value.substr(0, kProtocol.size()), kProtocol) &&
           EqualsNoCase(value.substr(kProtocol.size(), 3), "TCP");
}

void SetViaTransport(SipMessage& request, bool tcp) {
    SipHeader* via = TopVia(request);
    if (via == nullptr) {
        return;
    }
    const std::size_t start = via->value.find_first_not_of(" \t");
    if (start == std::string::npos || via->value.size() < start + kProtocol.size() + 3 ||
        !EqualsNoCase(std::string_view(via->value).substr(start, kProtocol.size()), kProtocol)) {
        return;
    }
    // Only the three characters after the prefix are replaced, in place, so any leading blanks and
    // everything after the transport stay as they were.
    via->value.replace(start + kProtocol.size(), 3, tcp ? "TCP" : "UDP");
}

} // namespace didud::sip
