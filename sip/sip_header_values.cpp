/*
 * Parses the values of Via, named-address, parameter and CSeq headers. SplitHeaderList cuts a
 * value at commas that are outside quotes and outside <...>. ParseOneVia and ParseNameAddr each
 * read one of the resulting items. FindParam reads parameters for both Vias and addresses, and it
 * unquotes values with TakeQuoted. Every reader returns nullopt instead of a partial result.
 */
#include "sip/sip_header_values.h"

#include "sip/sip_address.h"

namespace didud::sip {
namespace {

// Only space and tab count as blanks here, not CR or LF.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The transport is compared without regard to case.
std::uint16_t DefaultPort(std::string_view transport) {
    return EqualsNoCase(transport, "TLS") ? 5061 : 5060;
}

// One Via value: protocol-name / version / transport LWS sent-by *( ;param ).
std::optional<SipVia> ParseOneVia(std::string_view via) {
    via = TrimBlanks(via);
    // Two slashes are required: "SIP/2.0/UDP host" gives name "SIP", version "2.0" and the rest
    // "UDP host".
    const std::size_t slash1 = via.find('/');
    if (slash1 == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t slash2 = via.find('/', slash1 + 1);
    if (slash2 == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = TrimBlanks(via.substr(0, slash1));
    const std::string_view version = TrimBlanks(via.substr(slash1 + 1, slash2 - slash1 - 1));
    if (!IsToken(name) || !IsToken(version)) {
        return std::nullopt;
    }
    const std::string_view afterProtocol = TrimBlanks(via.substr(slash2 + 1));
    std::size_t transportEnd = 0;
    // The transport runs to the first blank: "UDP host;branch=z" gives "UDP".
    while (transportEnd < afterProtocol.size() && !IsBlank(afterProtocol[transportEnd])) {
        ++transportEnd;
    }
    SipVia result;
    result.transport = std::string(afterProtocol.substr(0, transportEnd));
    if (!IsToken(result.transport)) {
        return std::nullopt;
    }
    const std::string_view sentByAndParams = TrimBlanks(afterProtocol.substr(transportEnd));
    const std::size_t semi = sentByAndParams.find(';');
    // sent-by runs to the first ';', or to the end when there is none, since substr(0, npos) takes
    // everything.
    result.sentBy = std::string(TrimBlanks(sentByAndParams.substr(0, semi)));
    const auto hostPort = ParseHostPort(result.sentBy);
    if (!hostPort) {
        return std::nullopt;
    }
    result.host = hostPort->host;
    result.port = hostPort->port;
    if (semi != std::string_view::npos) {
        result.params = std::string(sentByAndParams.substr(semi));
        // branch is "" when it is absent or written as a flag; received stays nullopt when it is
        // absent.
        result.branch = FindParam(result.params, "branch").value_or("");
        result.received = FindParam(result.params, "received");
        if (const auto rport = FindParam(result.params, "rport")) {
            result.hasRport = true;
            // hasRport is set even for a bare or unparsable value; rport then holds whatever
            // ParsePortNumber returns.
            result.rport = ParsePortNumber(*rport);
        }
    }
    return result;
}

// A quoted-string from `at` (on the opening quote): the text with escapes resolved, `at` moved
// past the closing quote; nullopt when it does not close.
std::optional<std::string> TakeQuoted(std::string_view text, std::size_t& at) {
    // Reading starts after the opening quote. A backslash takes the next character literally, but
    // one at the end or before CR or LF fails. The text "a\"b" in quotes gives a"b.
    std::string out;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size() || text[i + 1] == '\r' || text[i + 1] == '\n') {
                return std::nullopt;
            }
            out.push_back(text[++i]);
        } else if (c == '"') {
            at = i + 1;
            return out;
        } else {
            out.push_back(c);
        }
    }
    return std::nullopt;
}

bool IsUriText(std::string_view uri) {
    // Brackets or quotes left inside a URI mean the address was not split correctly.
    if (uri.empty() || HasControlOrBlank(uri)) {
        return false;
    }
    return uri.find_first_of("<>\"") == std::string_view::npos;
}

} // namespace

void SplitHeaderList(std::string_view value, std::vector<std::string>& out) {
    // Inside quotes an escaped character is skipped, so \" does not end the quote. Angle brackets
    // do not nest: the first '>' ends them. "\"a, b\" <sip:x>, sip:y" gives two items.
    bool quoted = false;
    bool angled = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '\\' && i + 1 < value.size()) {
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            angled = true;
        } else if (c == '>') {
            angled = false;
        } else if (c == ',' && !angled) {
            // Empty items, as in "a,,b", are dropped.
            const std::string_view item = TrimBlanks(value.substr(start, i - start));
            if (!item.empty()) {
                out.emplace_back(item);
            }
            start = i + 1;
        }
    }
    // The item after the last comma, or the whole value when there is no comma.
    const std::string_view item = TrimBlanks(value.substr(start));
    if (!item.empty()) {
        out.emplace_back(item);
    }
}

std::optional<SipVia> ParseVia(std::string_view value) {
    std::vector<std::string> items;
    SplitHeaderList(value, items);
    if (items.empty()) {
        return std::nullopt;
    }
    // Only the first item is parsed; the rest are not checked.
    return ParseOneVia(items.front());
}

std::optional<std::vector<SipVia>> ParseViaList(std::string_view value) {
    std::vector<std::string> items;
    SplitHeaderList(value, items);
    if (items.empty()) {
        return std::nullopt;
    }
    std::vector<SipVia> vias;
    // One malformed item fails the whole list.
    for (const std::string& item : items) {
        auto via = ParseOneVia(item);
        if (!via) {
            return std::nullopt;
        }
        vias.push_back(std::move(*via));
    }
    return vias;
}

bool SentByMatches(const SipVia& via, std::string_view sentBy) {
    // Our sent-by is parsed like a Via's; if it does not parse, nothing matches.
    const auto ours = ParseHostPort(TrimBlanks(sentBy));
    if (!ours) {
        return false;
    }
    const std::uint16_t fallback = DefaultPort(via.transport);
    // A Via with host "Host" and no port, over UDP, matches "host:5060" and "host"; over TLS it
    // matches "host:5061" and "host".
    return EqualsNoCase(via.host, ours->host) &&
           via.port.value_or(fallback) == ours->port.value_or(fallback);
}

std::optional<std::string> SipNameAddr::Param(std::string_view name) const {
    return FindParam(params, name);
}

std::optional<SipNameAddr> ParseNameAddr(std::string_view value) {
    value = TrimBlanks(value);
    SipNameAddr result;
    std::size_t at = 0;
    // A quoted display name must be followed, after blanks, by '<': "\"Desk\" sip:a@b" is refused.
    if (!value.empty() && value.front() == '"') {
        auto display = TakeQuoted(value, at);
        if (!display) {
            return std::nullopt;
        }
        result.displayName = std::move(*display);
        while (at < value.size() && IsBlank(value[at])) {
            ++at;
        }
        if (at >= value.size() || value[at] != '<') {
            return std::nullopt;
        }
    } else {
        // Tokens and blanks up to '<' are a display name; anything else starts a bare address.
        while (at < value.size() && value[at] != '<' &&
               (IsBlank(value[at]) || IsToken(value.substr(at, 1)))) {
            // The scan stops at the first character that is neither a blank nor a token character.
            // "Desk <sip:a@b>" reaches '<'; "sip:a@b" stops at ':' and is read as a bare address.
            ++at;
        }
        if (at < value.size() && value[at] == '<') {
            result.displayName = std::string(TrimBlanks(value.substr(0, at)));
        } else {
            // A bare address: the URI ends at the first ';', what follows are the header's
            // parameters (RFC 3261 section 20).
            const std::size_t semi = value.find(';');
            // "sip:a@b;tag=1" gives the URI "sip:a@b" and the parameters ";tag=1".
            result.uri = std::string(TrimBlanks(value.substr(0, semi)));
            if (semi != std::string_view::npos) {
                result.params = std::string(value.substr(semi));
            }
            if (!IsUriText(result.uri)) {
                return std::nullopt;
            }
            return result;
        }
    }
    // value[at] is '<'.
    const std::size_t close = value.find('>', at);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    result.uri = std::string(TrimBlanks(value.substr(at + 1, close - at - 1)));
    const std::string_view rest = TrimBlanks(value.substr(close + 1));
    // Anything after '>' other than parameters, as in "<sip:a@b> x", is refused.
    if (!rest.empty() && rest.front() != ';') {
        return std::nullopt;
    }
    result.params = std::string(rest);
    if (!IsUriText(result.uri)) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> FindParam(std::string_view params, std::string_view name) {
    std::size_t pos = 0;
    // Text before the first ';' is skipped; each pass reads one ';' item, and a quoted value may
    // contain ';'.
    while (pos < params.size()) {
        const std::size_t semi = params.find(';', pos);
        if (semi == std::string_view::npos) {
            break;
        }
        std::size_t end = semi + 1;
        bool quoted = false;
        // The item ends at the next ';' outside quotes; inside quotes a backslash skips the next
        // character.
        while (end < params.size() && (quoted || params[end] != ';')) {
            if (quoted && params[end] == '\\' && end + 1 < params.size()) {
                ++end;
            } else if (params[end] == '"') {
                quoted = !quoted;
            }
            ++end;
        }
        const std::string_view item = TrimBlanks(params.substr(semi + 1, end - semi - 1));
        const std::size_t eq = item.find('=');
        const std::string_view key = TrimBlanks(item.substr(0, eq));
        if (EqualsNoCase(key, name)) {
            if (eq == std::string_view::npos) {
                return std::string();
            }
            const std::string_view v = TrimBlanks(item.substr(eq + 1));
            if (!v.empty() && v.front() == '"') {
                std::size_t at = 0;
                // If the quote does not close, the value is returned as written, quote included.
                if (auto unquoted = TakeQuoted(v, at)) {
                    return unquoted;
                }
            }
            return std::string(v);
        }
        // end sits on the next ';' or at the end of the parameters.
        pos = end;
    }
    return std::nullopt;
}

// "" both for a value that does not parse and for one without a tag.
std::string TagOf(std::string_view nameAddr) {
    const auto parsed = ParseNameAddr(nameAddr);
    if (!parsed) {
        return {};
    }
    return parsed->Param("tag").value_or("");
}

std::optional<SipCSeq> ParseCSeq(std::string_view value) {
    value = TrimBlanks(value);
    // The number and the method are separated by a blank: "101 INVITE" gives 101 and "INVITE"; a
    // value with no blank is refused.
    const std::size_t blank = value.find_first_of(" \t");
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    const auto number = ParseSmallNumber(value.substr(0, blank));
    const std::string_view method = TrimBlanks(value.substr(blank));
    if (!number || !IsToken(method)) {
        return std::nullopt;
    }
    return SipCSeq{*number, std::string(method)};
}

} // namespace didud::sip
