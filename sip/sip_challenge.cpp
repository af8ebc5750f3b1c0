/*
 * Parses a WWW-Authenticate or Proxy-Authenticate value into a SipChallenge. The scheme is the
 * text up to the first blank. ParseAuthParams splits the rest into name=value pairs and unquotes
 * quoted strings. ParseChallenge then copies the known names, matched case-insensitively, and
 * ignores the others. If any parameter is malformed, the whole challenge is rejected as nullopt.
 */
#include "sip/sip_challenge.h"

#include "sip/sip_text.h"

namespace didud::sip {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

struct AuthParam {
    std::string name;
    std::string value;
};

// name=token or name="quoted string", separated by commas (RFC 3261 section 25, auth-param).
bool ParseAuthParams(std::string_view text, std::vector<AuthParam>& out) {
    std::size_t i = 0;
    const auto skip = [&](std::string_view what) {
        while (i < text.size() && what.find(text[i]) != std::string_view::npos) {
            ++i;
        }
    };
    skip(" \t,");
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        if (eq == std::string_view::npos) {
            return false;
        }
        AuthParam p;
        p.name = std::string(TrimBlanks(text.substr(i, eq - i)));
        if (!IsToken(p.name)) {
            return false;
        }
        i = eq + 1;
        skip(" \t");
        if (i < text.size() && text[i] == '"') {
            bool closed = false;
            for (++i; i < text.size(); ++i) {
                // A backslash takes the next character literally: `realm="a\"b"` gives a"b. A
                // backslash at the very end is kept as is, and the quote then stays unclosed.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    p.value.push_back(text[++i]);
                } else if (text[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    p.value.push_back(text[i]);
                }
            }
            if (!closed) {
                return false;
            }
            skip(" \t");
            // After the closing quote, only blanks may come before a comma or the end.
            if (i < text.size() && text[i] != ',') {
                return false;
            }
        } else {
            // A token value runs to the next comma and is trimmed. An empty one, as in "realm=,",
            // rejects the whole list.
            const std::size_t comma = text.find(',', i);
            const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
            p.value = std::string(TrimBlanks(text.substr(i, end - i)));
            if (p.value.empty()) {
                return false;
            }
            i = end;
        }
        out.push_back(std::move(p));
        skip(" \t,");
    }
    return true;
}

// "auth, auth-int" gives {"auth", "auth-int"}. Empty items from ",," or a trailing comma are
// dropped.
std::vector<std::string> SplitQop(std::string_view value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t comma = value.find(',', start);
        // When comma is npos, the substr count reaches past the end and takes the rest of the
        // text.
        const std::string_view item = TrimBlanks(value.substr(start, comma - start));
        if (!item.empty()) {
            out.emplace_back(item);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return out;
}

} // namespace

bool SipChallenge::IsDigest() const {
    return EqualsNoCase(scheme, "Digest");
}

bool SipChallenge::Offers(std::string_view qopOption) const {
    for (const std::string& offered : qop) {
        // qop options are compared without regard to case.
        if (EqualsNoCase(offered, qopOption)) {
            return true;
        }
    }
    return false;
}

std::optional<SipChallenge> ParseChallenge(std::string_view value, bool proxy) {
    value = TrimBlanks(value);
    std::size_t schemeEnd = 0;
    // With no blank, the whole value is the scheme and the parameter list is empty, so the
    // challenge is kept with empty fields.
    while (schemeEnd < value.size() && !IsBlank(value[schemeEnd])) {
        ++schemeEnd;
    }
    SipChallenge challenge;
    challenge.proxy = proxy;
    challenge.scheme = std::string(value.substr(0, schemeEnd));
    std::vector<AuthParam> params;
    if (!IsToken(challenge.scheme) || !ParseAuthParams(value.substr(schemeEnd), params)) {
        return std::nullopt;
    }
    // A repeated name overwrites the earlier value.
    for (AuthParam& p : params) {
        if (EqualsNoCase(p.name, "realm")) {
            challenge.realm = std::move(p.value);
        } else if (EqualsNoCase(p.name, "nonce")) {
            challenge.nonce = std::move(p.value);
        } else if (EqualsNoCase(p.name, "opaque")) {
            challenge.opaque = std::move(p.value);
        } else if (EqualsNoCase(p.name, "algorithm")) {
            challenge.algorithm = std::move(p.value);
        } else if (EqualsNoCase(p.name, "qop")) {
            challenge.qop = SplitQop(p.value);
        } else if (EqualsNoCase(p.name, "stale")) {
            // Only "true", in any case, marks the challenge as stale. Every other value leaves it
            // false.
            challenge.stale = EqualsNoCase(p.value, "true");
        }
    }
    return challenge;
}

} // namespace didud::sip
