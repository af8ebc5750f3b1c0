#pragma once
// Where the server saw us: behind a NAT our own address is a private one the server cannot
// reach, and some servers take requests only from the address and port that registered. The
// server tells in the top Via of its response what it saw (received, rport: RFC 3261 section
// 18.2.1, RFC 3581), and the line registers that address as its Contact, as mature clients do.

#include "sip/sip_header_values.h"

#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

// "203.0.113.9:40123" ("[2001:db8::9]:40123"): the address and port a response's top Via says
// the request came from; nullopt when it carries neither received nor an rport value.
std::optional<std::string> SeenFrom(const SipVia& topVia);

// Whether two host:port texts name the same address and port (host without regard to case,
// no port counting as 5060).
bool SameHostPort(std::string_view a, std::string_view b);

} // namespace didud::sip
