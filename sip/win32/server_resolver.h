#pragma once
// Finding the server's address: an IP literal is used as it stands (port 5060 when none, 5061
// over TLS) and never looked up; a name with a port goes through getaddrinfo; a name without one
// is looked up as DNS SRV (_sip._udp, _sip._tcp or _sips._tcp) first, and as the name itself on
// the default port when there is no SRV record. Lookups block, so the line runs them off the UI
// thread.

#include "sip/sip_account.h"
#include "sip/sip_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

namespace didud {

struct ResolvedServer {
    std::vector<sockaddr_storage> addresses; // in the order to try; empty on failure
    std::string error; // why none was found, in a few words for the user ("name not found")
};

// Only IP literals: fills `out` without any lookup; false when `address` is a name.
bool LiteralToSockaddr(const sip::ServerAddress& address, sockaddr_storage& out,
                       std::uint16_t defaultPort = sip::kDefaultSipPort);

// Any server text; may block on DNS for names.
ResolvedServer ResolveServer(const std::string& serverText, SipTransport transport);

// "192.0.2.1:5060" / "[::1]:5060".
std::string SockaddrText(const sockaddr_storage& address);

} // namespace didud
