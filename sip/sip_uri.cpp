#include "sip/sip_uri.h"

#include "sip/sip_text.h"

#include <array>
#include <charconv>

namespace didud::sip {
namespace {

bool IsAlphaNum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// unreserved of RFC 3261 section 25: alphanum / mark.
bool IsUnreserved(char c) {
    return IsAlphaNum(c) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
}

// Whether every character is unreserved, in `extra`, or part of a well-formed %XX escape.
bool IsEscapedText(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!IsUnreserved(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The text with %XX escapes resolved (called on validated text only).
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool IsHostChar(char c) {
    return IsAlphaNum(c) || c == '-' || c == '.' || c == '_';
}

bool IsIPv6Char(char c) {
    return IsHexDigit(c) || c == ':' || c == '.';
}

// user-unreserved, password extras, param-unreserved and hnv-unreserved of section 25.
constexpr std::string_view kUserExtra = "&=+$,;?/";
constexpr std::string_view kPasswordExtra = "&=+$,";
constexpr std::string_view kParamExtra = "[]/:&+$";
constexpr std::string_view kHeaderExtra = "[]/?:+$";

// ";name[=value]" items (text starts after the first ';').
bool ParseParams(std::string_view text, std::vector<SipUriParam>& out) {
    std::size_t start = 0;
    while (true) {
        const std::size_t semi = text.find(';', start);
        const std::string_view item = text.substr(start, semi - start);
        const std::size_t eq = item.find('=');
        SipUriParam p;
        p.name = std::string(item.substr(0, eq));
        if (p.name.empty() || !IsEscapedText(p.name, kParamExtra)) {
            return false;
        }
        if (eq != std::string_view::npos) {
            const std::string_view value = item.substr(eq + 1);
            if (value.empty() || !IsEscapedText(value, kParamExtra)) {
                return false;
            }
            p.value = std::string(value);
        }
        out.push_back(std::move(p));
        if (semi == std::string_view::npos) {
            return true;
        }
        start = semi + 1;
    }
}

// "name=value" items joined by '&' (text starts after the '?').
bool ParseHeaders(std::string_view text, std::vector<SipUriParam>& out) {
    std::size_t start = 0;
    while (true) {
        const std::size_t amp = text.find('&', start);
        const std::string_view item = text.substr(start, amp - start);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            return false;
        }
        const std::string_view name = item.substr(0, eq);
        const std::string_view value = item.substr(eq + 1);
        if (!IsEscapedText(name, kHeaderExtra) || !IsEscapedText(value, kHeaderExtra)) {
            return false;
        }
        out.push_back({std::string(name), std::string(value)});
        if (amp == std::string_view::npos) {
            return true;
        }
        start = amp + 1;
    }
}

bool ParseHostPort(std::string_view text, SipUri& uri) {
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close < 3) {
            return false;
        }
        const std::string_view host = text.substr(1, close - 1);
        for (char c : host) {
            if (!IsIPv6Char(c)) {
                return false;
            }
        }
        uri.host = std::string(host);
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        const std::string_view host = text.substr(0, colon);
        if (host.empty()) {
            return false;
        }
        for (char c : host) {
            if (!IsHostChar(c)) {
                return false;
            }
        }
        uri.host = std::string(host);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (rest.empty()) {
        return true;
    }
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) {
        return false;
    }
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), port, 10);
    if (ec != std::errc() || end != rest.data() + rest.size() || port > 65535) {
        return false;
    }
    uri.port = static_cast<std::uint16_t>(port);
    return true;
}

const SipUriParam* FindUriParam(const std::vector<SipUriParam>& params, std::string_view name) {
    for (const SipUriParam& p : params) {
        if (EqualsNoCase(p.name, name)) {
            return &p;
        }
    }
    return nullptr;
}

bool SameValue(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || EqualsNoCase(Unescape(*a), Unescape(*b));
}

// Each item of `a` is in `b` with an equal value.
bool HeadersWithin(const std::vector<SipUriParam>& a, const std::vector<SipUriParam>& b) {
    for (const SipUriParam& h : a) {
        const SipUriParam* other = FindUriParam(b, h.name);
        if (other == nullptr || !SameValue(h.value, other->value)) {
            return false;
        }
    }
    return true;
}

// Parameters that, present in one URI only, make two URIs differ.
constexpr std::array<std::string_view, 5> kMustMatchParams{"user", "ttl", "method", "maddr",
                                                           "transport"};

} // namespace

std::optional<SipUri> ParseSipUri(std::string_view text) {
    SipUri uri;
    std::string_view rest;
    if (text.size() > 4 && EqualsNoCase(text.substr(0, 4), "sip:")) {
        rest = text.substr(4);
    } else if (text.size() > 5 && EqualsNoCase(text.substr(0, 5), "sips:")) {
        uri.secure = true;
        rest = text.substr(5);
    } else {
        return std::nullopt;
    }
    const std::size_t at = rest.find('@');
    if (at != std::string_view::npos) {
        const std::string_view userinfo = rest.substr(0, at);
        const std::size_t colon = userinfo.find(':');
        uri.user = std::string(userinfo.substr(0, colon));
        if (uri.user.empty() || !IsEscapedText(uri.user, kUserExtra)) {
            return std::nullopt;
        }
        if (colon != std::string_view::npos) {
            const std::string_view password = userinfo.substr(colon + 1);
            if (!IsEscapedText(password, kPasswordExtra)) {
                return std::nullopt;
            }
            uri.password = std::string(password);
        }
        rest = rest.substr(at + 1);
    }
    const std::size_t question = rest.find('?');
    const std::string_view beforeHeaders = rest.substr(0, question);
    const std::size_t semi = beforeHeaders.find(';');
    if (!ParseHostPort(beforeHeaders.substr(0, semi), uri)) {
        return std::nullopt;
    }
    if (semi != std::string_view::npos &&
        !ParseParams(beforeHeaders.substr(semi + 1), uri.params)) {
        return std::nullopt;
    }
    if (question != std::string_view::npos &&
        !ParseHeaders(rest.substr(question + 1), uri.headers)) {
        return std::nullopt;
    }
    return uri;
}

bool SameSipUri(const SipUri& a, const SipUri& b) {
    if (a.secure != b.secure || Unescape(a.user) != Unescape(b.user) ||
        a.password.has_value() != b.password.has_value() ||
        (a.password && Unescape(*a.password) != Unescape(*b.password)) ||
        !EqualsNoCase(a.host, b.host) || a.port != b.port) {
        return false;
    }
    for (std::string_view name : kMustMatchParams) {
        if ((FindUriParam(a.params, name) == nullptr) !=
            (FindUriParam(b.params, name) == nullptr)) {
            return false;
        }
    }
    for (const SipUriParam& p : a.params) {
        const SipUriParam* other = FindUriParam(b.params, p.name);
        if (other != nullptr && !SameValue(p.value, other->value)) {
            return false;
        }
    }
    return HeadersWithin(a.headers, b.headers) && HeadersWithin(b.headers, a.headers);
}

bool SameSipUri(std::string_view a, std::string_view b) {
    const auto left = ParseSipUri(a);
    const auto right = ParseSipUri(b);
    return left && right && SameSipUri(*left, *right);
}

} // namespace didud::sip
