#pragma once
// The check of the server's certificate once the TLS handshake is over: its chain must end in a
// root the user trusts and it must name the server (the IP address for an IP literal); or it is
// the one certificate the user pinned.

#include "sip/tls_trust.h"
#include "sip/win32/tls_channel.h"

#include <string>

namespace didud {

struct CertificateVerdict {
    sip::TlsFailure failure = sip::TlsFailure::HandshakeFailed;
    std::string fingerprint; // "AB:CD:...", empty when no certificate was seen
};

// `serverName` as the user wrote the server (without port); `pin` as stored (may be empty).
CertificateVerdict CheckServerCertificate(TlsChannel& channel, const std::string& serverName,
                                          const std::string& pin);

} // namespace didud
