#pragma once
// The SIP account the phone line uses, as the user enters it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace didud {

// Overwrites every byte of the text's buffer, unused capacity included, through volatile writes
// the compiler may not drop (what SecureZeroMemory does on Windows), and leaves it empty.
inline void WipeText(std::string& text) {
    text.resize(text.capacity());
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i] = 0;
    }
    text.clear();
}

// How the line reaches its server; the numbers are those stored as SipTransport.
enum class SipTransport : std::uint32_t { Udp = 0, Tcp = 1, Tls = 2 };

// The port a server without one listens on: 5061 for TLS, else 5060.
inline std::uint16_t DefaultSipPort(SipTransport transport) {
    return transport == SipTransport::Tls ? 5061 : 5060;
}

// TCP and TLS carry a stream of messages; UDP one message per datagram.
inline bool IsStream(SipTransport transport) {
    return transport != SipTransport::Udp;
}

struct SipAccount {
    std::string server;   // "host" or "host:port"; IPv4, [IPv6] or a DNS name
    std::string user;     // the user part of our address, sip:user@server
    std::string authName; // empty: the user name
    std::string password; // clear while the program runs; wiped when the account goes
    SipTransport transport = SipTransport::Udp;
    bool registerWithServer = true;
    std::string dialTarget; // empty: "+" and the stored phone number; else dialled as typed
    std::string tlsPin;     // a trusted server certificate's SHA-256 (hex, colons allowed)

    ~SipAccount() { WipeText(password); }
    bool operator==(const SipAccount&) const = default;
};

// The name digest authentication uses.
inline const std::string& AuthNameOf(const SipAccount& account) {
    return account.authName.empty() ? account.user : account.authName;
}

// Without a server and a user name the line cannot work at all.
inline bool IsConfigured(const SipAccount& account) {
    return !account.server.empty() && !account.user.empty();
}

} // namespace didud
