#pragma once
// The server as the user writes it: "host", "host:port", "1.2.3.4", "[::1]:5070", "::1".
// IP literals are recognised here so they are used as they stand and never looked up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

inline constexpr std::uint16_t kDefaultSipPort = 5060;
inline constexpr std::uint16_t kDefaultSipsPort = 5061; // SIP over TLS

struct ServerAddress {
    enum class Kind { IPv4, IPv6, Name };
    Kind kind = Kind::Name;
    std::string host;                  // without brackets
    std::optional<std::uint16_t> port; // as given; none when the text has no port
    std::uint16_t PortOrDefault(std::uint16_t fallback = kDefaultSipPort) const {
        return port.value_or(fallback);
    }
};

// Nullopt for an empty text, a bad port (0, over 65535, not digits), a bracketed host that is not
// an IPv6 literal, or a name with characters a host name cannot have.
std::optional<ServerAddress> ParseServerAddress(std::string_view text);

// The host as it goes into a SIP URI (IPv6 in brackets), with ":port" when one was given.
std::string UriHostPort(const ServerAddress& address);

// "192.0.2.1:5060", "[::1]:5060": an address and port for the user and the log.
std::string EndpointText(const ServerAddress& address, std::uint16_t defaultPort = kDefaultSipPort);

// host [":" port] as SIP writes it in URIs and Via headers: a host name or IPv4 address, or an
// IPv6 address in brackets.
struct HostPort {
    std::string host; // IPv6 without brackets
    std::optional<std::uint16_t> port;
};
std::optional<HostPort> ParseHostPort(std::string_view text);

bool IsIPv4Literal(std::string_view text);
bool IsIPv6Literal(std::string_view text);

} // namespace didud::sip
