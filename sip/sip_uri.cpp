/*
 * Parses sip: and sips: URIs into scheme, userinfo, host, port, parameters and headers, and
 * compares two parsed URIs by the section 19.1.4 rules. Parsing splits at the first '@', then at
 * the first '?', then at the first ';' before it, and hands the host part to ParseHostPort.
 * Escapes are checked at parse time and kept as written. Comparison unescapes them, so "%61lice"
 * and "alice" match.
 */
#include "sip/sip_uri.h"

#include "sip/sip_address.h"
#include "sip/sip_text.h"

#include <array>

namespace didud::sip {
namespace {

bool IsAlphaNum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // This is valid only for hex digits; IsEscapedText checks them before Unescape ever reaches
    // this.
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
            // A '%' needs two hex digits after it. For "a%4", i + 2 equals the size, so the text
            // is refused; otherwise i skips past the two digits.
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
        // The bounds test mirrors the one in IsEscapedText, so on validated text every '%' starts
        // a full escape; "%41" becomes "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// user-unreserved, password extras, param-unreserved and hnv-unreserved of section 25.
constexpr std::string_view kUserExtra = "&=+$,;?/";
constexpr std::string_view kPasswordExtra = "&=+$,";
constexpr std::string_view kParamExtra = "[]/:&+$";
constexpr std::string_view kHeaderExtra = "[]/?:+$";

// name[=value] items joined by `separator` (parameters: ';', flags allowed; headers: '&',
// a value required, possibly empty).
bool ParseItems(std::string_view text, char separator, std::string_view extra, bool isHeader,
                std::vector<SipUriParam>& out) {
    std::size_t start = 0;
    while (true) {
        // Each pass takes the text up to the next separator. An empty item, left by a leading,
        // doubled or trailing separator, has an empty name and fails the whole list.
        const std::size_t end = text.find(separator, start);
        // When no separator is left, end is npos and the count passed to substr exceeds what
        // remains, so the item runs to the end of the text.
        const std::string_view item = text.substr(start, end - start);
        const std::size_t eq = item.find('=');
        SipUriParam p;
        p.name = std::string(item.substr(0, eq));
        if (p.name.empty() || !IsEscapedText(p.name, extra) ||
            (isHeader && eq == std::string_view::npos)) {
            return false;
        }
        if (eq != std::string_view::npos) {
            const std::string_view value = item.substr(eq + 1);
            // A parameter written "name=" is refused, while a header "name=" keeps an empty value.
            // A parameter without '=' stays a flag whose value is nullopt.
            if ((value.empty() && !isHeader) || !IsEscapedText(value, extra)) {
                return false;
            }
            p.value = std::string(value);
        }
        out.push_back(std::move(p));
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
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
    // Two flags (both nullopt) are equal. Values compare without regard to case after unescaping,
    // so "UDP" and "%75dp" match.
    return !a || EqualsNoCase(Unescape(*a), Unescape(*b));
}

// Each name of `a` is in `b` with an equal (first) value.
bool HeadersWithin(const std::vector<SipUriParam>& a, const std::vector<SipUriParam>& b) {
    for (const SipUriParam& h : a) {
        const SipUriParam* other = FindUriParam(b, h.name);
        // The lookup in a returns the first entry of that name, so a repeated header is judged by
        // its first value on both sides.
        if (other == nullptr || !SameValue(FindUriParam(a, h.name)->value, other->value)) {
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
    // The scheme must be followed by at least one character, so "sip:" alone is refused; the
    // scheme itself matches in any case.
    if (text.size() > 4 && EqualsNoCase(text.substr(0, 4), "sip:")) {
        rest = text.substr(4);
    } else if (text.size() > 5 && EqualsNoCase(text.substr(0, 5), "sips:")) {
        uri.secure = true;
        rest = text.substr(5);
    } else {
        return std::nullopt;
    }
    const std::size_t at = rest.find('@');
    // Without an '@' there is no userinfo and user stays empty. A password may be empty, as in
    // "sip:bob:@host".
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
    // The text is cut at '?' before it is searched for ';', so a ';' inside the headers is not
    // taken as the start of the parameters.
    auto hostPort = ParseHostPort(beforeHeaders.substr(0, semi));
    if (!hostPort) {
        return std::nullopt;
    }
    uri.host = std::move(hostPort->host);
    uri.port = hostPort->port;
    if (semi != std::string_view::npos &&
        !ParseItems(beforeHeaders.substr(semi + 1), ';', kParamExtra, false, uri.params)) {
        return std::nullopt;
    }
    if (question != std::string_view::npos &&
        !ParseItems(rest.substr(question + 1), '&', kHeaderExtra, true, uri.headers)) {
        return std::nullopt;
    }
    return uri;
}

bool SameSipUri(const SipUri& a, const SipUri& b) {
    // User and password compare exactly after unescaping, while the host ignores case. An absent
    // port differs from an explicit one, so "sip:a@h" and "sip:a@h:5060" are not the same.
    if (a.secure != b.secure || Unescape(a.user) != Unescape(b.user) ||
        a.password.has_value() != b.password.has_value() ||
        (a.password && Unescape(*a.password) != Unescape(*b.password)) ||
        !EqualsNoCase(a.host, b.host) || a.port != b.port) {
        return false;
    }
    // These names must be present in both URIs or absent from both; any other parameter that
    // appears in only one URI is ignored.
    for (std::string_view name : kMustMatchParams) {
        if ((FindUriParam(a.params, name) == nullptr) !=
            (FindUriParam(b.params, name) == nullptr)) {
            return false;
        }
    }
    // A parameter given twice counts by its first value, in both URIs alike.
    for (const SipUriParam& p : a.params) {
        const SipUriParam* first = FindUriParam(a.params, p.name);
        const SipUriParam* other = FindUriParam(b.params, p.name);
        // Only the first occurrence of each name in a is compared with b's first value, so a
        // repeat does not cause a mismatch on its own.
        if (first == &p && other != nullptr && !SameValue(p.value, other->value)) {
            return false;
        }
    }
    // Checked in both directions, every header of each URI must appear in the other with an equal
    // value, so a header on one side only makes the URIs differ.
    return HeadersWithin(a.headers, b.headers) && HeadersWithin(b.headers, a.headers);
}

bool SameSipUri(std::string_view a, std::string_view b) {
    const auto left = ParseSipUri(a);
    const auto right = ParseSipUri(b);
    // A text that fails to parse makes the result false, even when both texts are identical.
    return left && right && SameSipUri(*left, *right);
}

} // namespace didud::sip
