/*
 * Derives the host:port a server saw from the received and rport of a response's top Via, and
 * compares host:port texts with a missing port counting as kDefaultSipPort.
 */
#include "sip/sip_nat.h"

#include "sip/sip_address.h"
#include "sip/sip_text.h"

namespace didud::sip {

std::optional<std::string> SeenFrom(const SipVia& topVia) {
    if (!topVia.received && !topVia.rport) {
        return std::nullopt;
    }
    const std::string host = topVia.received.value_or(topVia.host);
    const std::uint16_t port = topVia.rport.value_or(topVia.port.value_or(kDefaultSipPort));
    const std::string uriHost = IsIPv6Literal(host) ? "[" + host + "]" : host;
    return uriHost + ":" + std::to_string(port);
}

bool SameHostPort(std::string_view a, std::string_view b) {
    const auto left = ParseHostPort(a);
    const auto right = ParseHostPort(b);
    return left && right && EqualsNoCase(left->host, right->host) &&
           left->port.value_or(kDefaultSipPort) == right->port.value_or(kDefaultSipPort);
}

} // namespace didud::sip
