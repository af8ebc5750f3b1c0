#pragma once
// SIP and SIPS URIs (RFC 3261 section 19.1): taking one apart and comparing two the way section
// 19.1.4 says, so that a registrar's rewriting of case, escapes or parameter order does not hide
// our own binding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace didud::sip {

struct SipUriParam {
    std::string name;
    std::optional<std::string> value; // nullopt for a flag such as ";lr"
};

struct SipUri {
    bool secure = false;                 // sips:
    std::string user;                    // as written, escapes kept; "" when none
    std::optional<std::string> password; // after ':' in the userinfo
    std::string host;                    // IPv6 without brackets
    std::optional<std::uint16_t> port;
    std::vector<SipUriParam> params;  // ;name[=value], in order
    std::vector<SipUriParam> headers; // ?name=value&..., in order
};

// Nullopt for anything but a well-formed sip: or sips: URI (no host, a bad port or escape, a
// blank or control character).
std::optional<SipUri> ParseSipUri(std::string_view text);

// RFC 3261 section 19.1.4: same scheme; userinfo equal byte for byte once unescaped; host equal
// without regard to case; a port, transport, user, ttl, method or maddr present in one is present
// and equal in the other; other parameters equal where both have them; headers all equal.
bool SameSipUri(const SipUri& a, const SipUri& b);

// The same for two texts; false when either is not a SIP or SIPS URI.
bool SameSipUri(std::string_view a, std::string_view b);

} // namespace didud::sip
