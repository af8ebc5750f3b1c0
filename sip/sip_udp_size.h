#pragma once
// RFC 3261 section 18.1.1: over UDP a request stays within 1300 bytes, since the path's MTU is
// not known and a lost fragment loses the whole datagram; a bigger one goes over TCP to the same
// server, its Via saying so. A line on UDP grows past that mostly by its credentials: each realm's
// answer repeats the user name, the Request-URI and the nonce.

#include "sip/sip_message.h"

#include <cstddef>

namespace didud::sip {

inline constexpr std::size_t kUdpRequestLimit = 1300;

inline bool TooBigForUdp(std::size_t bytes) {
    return bytes > kUdpRequestLimit;
}

// True when the top Via names TCP ("SIP/2.0/TCP ...").
bool ViaSaysTcp(const SipMessage& request);
// The top Via's transport set to TCP, or back to UDP; the rest of the Via (sent-by, branch,
// rport) is kept, so the request is the same transaction as far as the server can tell.
void SetViaTransport(SipMessage& request, bool tcp);

} // namespace didud::sip
