/*
 * Parses and prints the server address the user types. ParseServerAddress trims blanks and tries a
 * bare IPv6 literal first, because its colons would otherwise read as a port. It then falls back
 * to ParseHostPort, which splits a bracketed IPv6 address, or a name or IPv4 address, from an
 * optional port, and checks each part with IsIPv6Literal, IsIPv4Literal and ParsePortNumber.
 * UriHostPort and EndpointText write an address back, putting IPv6 hosts in brackets through
 * BracketedHost.
 */
#include "sip/sip_address.h"

#include "sip/sip_text.h"

#include <charconv>

namespace didud::sip {
namespace {

// Only letters, digits, '-', '.' and '_' pass; a space or '@' makes ParseHostPort refuse the name.
bool IsHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

} // namespace

bool IsIPv4Literal(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // When no dot is left, dot is npos and the part runs to the end of the text.
        const std::string_view part = text.substr(start, dot - start);
        if (part.empty() || part.size() > 3) {
            return false;
        }
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 10);
        if (ec != std::errc() || end != part.data() + part.size() || value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts == 4;
}

bool IsIPv6Literal(std::string_view text) {
    // Groups of 1-4 hex digits separated by ':', at most one "::", an IPv4 tail allowed.
    if (text.size() < 2 || text.find(':') == std::string_view::npos) {
        return false;
    }
    const std::size_t doubleColon = text.find("::");
    if (doubleColon != std::string_view::npos &&
        text.find("::", doubleColon + 1) != std::string_view::npos) {
        return false;
    }
    int groups = 0;
    std::size_t i = 0;
    // A leading "::" is skipped whole; a single leading ':' can never start a valid address.
    if (text.substr(0, 2) == "::") {
        i = 2;
    } else if (text.front() == ':') {
        return false;
    }
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && text[end] != ':') {
            ++end;
        }
        const std::string_view group = text.substr(i, end - i);
        if (end == text.size() && group.find('.') != std::string_view::npos) {
            if (!IsIPv4Literal(group)) {
                return false;
            }
            groups += 2;
            break;
        }
        if (group.empty() || group.size() > 4) {
            return false;
        }
        for (char c : group) {
            if (!IsHexDigit(c)) {
                return false;
            }
        }
        ++groups;
        if (end == text.size()) {
            break;
        }
        i = end + 1;
        // A second ':' right after a group's separator is the one allowed "::", which stands for
        // the groups left out.
        if (i < text.size() && text[i] == ':') {
            ++i; // the "::"
        } else if (i == text.size()) {
            return false; // a single trailing ':'
        }
    }
    // With "::", fewer than eight written groups are needed, since it stands for at least one zero
    // group; without it, exactly eight. "::1" has one group and passes; "::" alone has none and
    // passes too.
    return doubleColon != std::string_view::npos ? groups < 8 : groups == 8;
}

std::optional<ServerAddress> ParseServerAddress(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    ServerAddress a;
    // A bare IPv6 text such as "::1" never carries a port; its port stays empty.
    if (IsIPv6Literal(text)) {
        a.kind = ServerAddress::Kind::IPv6;
        a.host = std::string(text);
        return a;
    }
    auto hostPort = ParseHostPort(text);
    // An absent port compares unequal to 0 and passes; only an explicit port of 0 is refused.
    if (!hostPort || hostPort->port == std::uint16_t{0}) {
        return std::nullopt;
    }
    // The text is not empty here, because ParseHostPort refuses an empty one. A leading '[' only
    // gets this far when its inside is an IPv6 literal, so the bracket alone decides the kind.
    if (text.front() == '[') {
        a.kind = ServerAddress::Kind::IPv6;
    } else {
        a.kind =
            IsIPv4Literal(hostPort->host) ? ServerAddress::Kind::IPv4 : ServerAddress::Kind::Name;
    }
    a.host = std::move(hostPort->host);
    a.port = hostPort->port;
    return a;
}

namespace {
std::string BracketedHost(const ServerAddress& a) {
    std::string out;
    if (a.kind == ServerAddress::Kind::IPv6) {
        out.push_back('[');
        out.append(a.host);
        out.push_back(']');
    } else {
        out.append(a.host);
    }
    return out;
}
} // namespace

std::optional<HostPort> ParseHostPort(std::string_view text) {
    HostPort out;
    std::string_view rest;
    // Bracketed form: whatever follows ']' must be empty or ":port", so "[::1]x" fails below.
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || !IsIPv6Literal(text.substr(1, close - 1))) {
            return std::nullopt;
        }
        out.host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        // The first ':' ends the host, and the rest, colon included, is the port part.
        const std::size_t colon = text.find(':');
        const std::string_view host = text.substr(0, colon);
        if (host.empty()) {
            return std::nullopt;
        }
        for (char c : host) {
            if (!IsHostNameChar(c)) {
                return std::nullopt;
            }
        }
        out.host = std::string(host);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':') {
            return std::nullopt;
        }
        out.port = ParsePortNumber(rest.substr(1));
        if (!out.port) {
            return std::nullopt;
        }
    }
    return out;
}

std::string UriHostPort(const ServerAddress& a) {
    std::string out = BracketedHost(a);
    // Only a port the user gave is written: "example.com" stays bare in the URI, and "[::1]:5070"
    // keeps its port.
    if (a.port) {
        out.append(":").append(std::to_string(*a.port));
    }
    return out;
}

// Always writes a port, the default when none was given: "::1" with 5060 gives "[::1]:5060".
std::string EndpointText(const ServerAddress& a, std::uint16_t defaultPort) {
    std::string out = BracketedHost(a);
    out.append(":").append(std::to_string(a.PortOrDefault(defaultPort)));
    return out;
}

} // namespace didud::sip
