#include "sip/sip_message.h"

#include <array>
#include <charconv>

namespace didud::sip {
namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct NameForm {
    const char* compact;
    const char* full;
};

// The compact forms of RFC 3261 section 7.3.3 and a few later ones.
constexpr std::array<NameForm, 12> kCompactForms{{{"i", "Call-ID"},
                                                  {"m", "Contact"},
                                                  {"e", "Content-Encoding"},
                                                  {"l", "Content-Length"},
                                                  {"c", "Content-Type"},
                                                  {"f", "From"},
                                                  {"s", "Subject"},
                                                  {"k", "Supported"},
                                                  {"t", "To"},
                                                  {"v", "Via"},
                                                  {"o", "Event"},
                                                  {"u", "Allow-Events"}}};

// Usual spellings of the names this line reads or writes.
constexpr std::array<const char*, 22> kKnownNames{"Via",
                                                  "From",
                                                  "To",
                                                  "Call-ID",
                                                  "CSeq",
                                                  "Contact",
                                                  "Max-Forwards",
                                                  "Content-Type",
                                                  "Content-Length",
                                                  "Route",
                                                  "Record-Route",
                                                  "Expires",
                                                  "Min-Expires",
                                                  "Authorization",
                                                  "Proxy-Authorization",
                                                  "Allow",
                                                  "Supported",
                                                  "User-Agent",
                                                  "Server",
                                                  "Retry-After",
                                                  "WWW-Authenticate",
                                                  "Proxy-Authenticate"};

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '-':
    case '.':
    case '!':
    case '%':
    case '*':
    case '_':
    case '+':
    case '`':
    case '\'':
    case '~':
        return true;
    default:
        return false;
    }
}

bool IsToken(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!IsTokenChar(c)) {
            return false;
        }
    }
    return true;
}

bool HasControlOrBlank(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

// Splits at commas that are neither inside quotes nor inside <...>.
void SplitList(std::string_view value, std::vector<std::string>& out) {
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
            const std::string_view item = TrimBlanks(value.substr(start, i - start));
            if (!item.empty()) {
                out.emplace_back(item);
            }
            start = i + 1;
        }
    }
    const std::string_view item = TrimBlanks(value.substr(start));
    if (!item.empty()) {
        out.emplace_back(item);
    }
}

// Takes the next line (without CR LF or a bare LF) off `rest`; false when no line end is left.
bool TakeLine(std::string_view& rest, std::string_view& line) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
        return false;
    }
    line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    rest.remove_prefix(lf + 1);
    return true;
}

bool ParseStartLine(std::string_view line, SipMessage& m) {
    constexpr std::string_view kVersion = "SIP/2.0";
    if (line.substr(0, kVersion.size() + 1) == "SIP/2.0 ") {
        // Status-Line: SIP/2.0 SP 3DIGIT SP Reason-Phrase
        const std::string_view rest = line.substr(kVersion.size() + 1);
        if (rest.size() < 3) {
            return false;
        }
        int code = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            if (rest[i] < '0' || rest[i] > '9') {
                return false;
            }
            code = code * 10 + (rest[i] - '0');
        }
        if (code < 100 || code > 699 || (rest.size() > 3 && rest[3] != ' ')) {
            return false;
        }
        m.isRequest = false;
        m.status = code;
        m.reason = std::string(rest.size() > 4 ? rest.substr(4) : std::string_view());
        return true;
    }
    // Request-Line: Method SP Request-URI SP SIP/2.0
    const std::size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) {
        return false;
    }
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.substr(sp2 + 1) != kVersion) {
        return false;
    }
    const std::string_view method = line.substr(0, sp1);
    const std::string_view uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (!IsToken(method) || uri.empty() || HasControlOrBlank(uri)) {
        return false;
    }
    m.isRequest = true;
    m.method = std::string(method);
    m.uri = std::string(uri);
    return true;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string CanonicalHeaderName(std::string_view name) {
    if (name.size() == 1) {
        for (const NameForm& form : kCompactForms) {
            if (Lower(name[0]) == form.compact[0]) {
                return form.full;
            }
        }
    }
    for (const char* known : kKnownNames) {
        if (EqualsNoCase(name, known)) {
            return known;
        }
    }
    return std::string(name);
}

const std::string* SipMessage::Find(std::string_view name) const {
    const std::string canonical = CanonicalHeaderName(name);
    for (const SipHeader& h : headers) {
        if (EqualsNoCase(h.name, canonical)) {
            return &h.value;
        }
    }
    return nullptr;
}

std::vector<std::string> SipMessage::All(std::string_view name) const {
    const std::string canonical = CanonicalHeaderName(name);
    std::vector<std::string> values;
    for (const SipHeader& h : headers) {
        if (EqualsNoCase(h.name, canonical)) {
            SplitList(h.value, values);
        }
    }
    return values;
}

void SipMessage::Add(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
}

void SipMessage::Set(std::string_view name, std::string value) {
    const std::string canonical = CanonicalHeaderName(name);
    for (SipHeader& h : headers) {
        if (EqualsNoCase(h.name, canonical)) {
            h.value = std::move(value);
            return;
        }
    }
    Add(canonical, std::move(value));
}

void SipMessage::Remove(std::string_view name) {
    const std::string canonical = CanonicalHeaderName(name);
    std::erase_if(headers, [&](const SipHeader& h) { return EqualsNoCase(h.name, canonical); });
}

std::optional<std::uint32_t> ParseSmallNumber(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<SipMessage> ParseMessage(std::string_view bytes) {
    if (bytes.size() > kMaxMessageSize) {
        return std::nullopt;
    }
    // Blank lines in front of a message are keep-alives (RFC 3261 section 7.5).
    while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) {
        bytes.remove_prefix(1);
    }
    SipMessage m;
    std::string_view rest = bytes;
    std::string_view line;
    if (!TakeLine(rest, line) || !ParseStartLine(line, m)) {
        return std::nullopt;
    }
    bool ended = false;
    while (TakeLine(rest, line)) {
        if (line.empty()) {
            ended = true;
            break;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the header above it.
            if (m.headers.empty()) {
                return std::nullopt;
            }
            m.headers.back().value.append(" ").append(TrimBlanks(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = TrimBlanks(line.substr(0, colon));
        if (!IsToken(name)) {
            return std::nullopt;
        }
        m.Add(CanonicalHeaderName(name), std::string(TrimBlanks(line.substr(colon + 1))));
    }
    if (!ended) {
        return std::nullopt;
    }
    if (const std::string* length = m.Find("Content-Length")) {
        const auto n = ParseSmallNumber(*length);
        if (!n || *n > rest.size()) {
            return std::nullopt;
        }
        m.body = std::string(rest.substr(0, *n));
    } else {
        m.body = std::string(rest);
    }
    // The headers every message must carry to be matched at all.
    const std::string* via = m.Find("Via");
    const std::string* cseq = m.Find("CSeq");
    if (m.Find("Call-ID") == nullptr || m.Find("From") == nullptr || m.Find("To") == nullptr ||
        via == nullptr || cseq == nullptr || !ParseCSeq(*cseq) || !ParseVia(*via)) {
        return std::nullopt;
    }
    if (m.isRequest && !EqualsNoCase(ParseCSeq(*cseq)->method, m.method)) {
        return std::nullopt;
    }
    return m;
}

std::string Serialize(const SipMessage& m) {
    std::string out;
    out.reserve(512 + m.body.size());
    if (m.isRequest) {
        out.append(m.method).append(" ").append(m.uri).append(" SIP/2.0\r\n");
    } else {
        out.append("SIP/2.0 ").append(std::to_string(m.status)).append(" ");
        out.append(m.reason).append("\r\n");
    }
    for (const SipHeader& h : m.headers) {
        if (EqualsNoCase(h.name, "Content-Length")) {
            continue;
        }
        out.append(h.name).append(": ").append(h.value).append("\r\n");
    }
    out.append("Content-Length: ").append(std::to_string(m.body.size())).append("\r\n\r\n");
    out.append(m.body);
    return out;
}

std::optional<SipVia> ParseVia(std::string_view value) {
    // Only the first of a comma-separated list: the topmost Via.
    std::vector<std::string> items;
    SplitList(value, items);
    if (items.empty()) {
        return std::nullopt;
    }
    std::string_view via = items.front();
    // SIP / 2.0 / transport sent-by ;params
    const std::size_t slash2 = via.find('/', via.find('/') + 1);
    if (via.find('/') == std::string_view::npos || slash2 == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view afterProtocol = TrimBlanks(via.substr(slash2 + 1));
    const std::size_t blank = afterProtocol.find_first_of(" \t");
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    SipVia result;
    result.transport = std::string(afterProtocol.substr(0, blank));
    std::string_view sentByAndParams = TrimBlanks(afterProtocol.substr(blank));
    const std::size_t semi = sentByAndParams.find(';');
    result.sentBy = std::string(TrimBlanks(sentByAndParams.substr(0, semi)));
    if (result.sentBy.empty()) {
        return std::nullopt;
    }
    if (semi != std::string_view::npos) {
        result.branch = FindParam(sentByAndParams.substr(semi), "branch").value_or("");
    }
    return result;
}

std::optional<SipNameAddr> ParseNameAddr(std::string_view value) {
    value = TrimBlanks(value);
    SipNameAddr result;
    const std::size_t open = value.find('<');
    if (open != std::string_view::npos) {
        const std::size_t close = value.find('>', open);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        result.uri = std::string(TrimBlanks(value.substr(open + 1, close - open - 1)));
        result.params = std::string(TrimBlanks(value.substr(close + 1)));
    } else {
        // Without angle brackets the URI ends at the first ';': what follows are header
        // parameters (RFC 3261 section 20).
        const std::size_t semi = value.find(';');
        result.uri = std::string(TrimBlanks(value.substr(0, semi)));
        if (semi != std::string_view::npos) {
            result.params = std::string(value.substr(semi));
        }
    }
    if (result.uri.empty() || HasControlOrBlank(result.uri)) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> FindParam(std::string_view params, std::string_view name) {
    std::size_t pos = 0;
    while (pos < params.size()) {
        const std::size_t semi = params.find(';', pos);
        if (semi == std::string_view::npos) {
            break;
        }
        std::size_t end = semi + 1;
        bool quoted = false;
        while (end < params.size() && (quoted || params[end] != ';')) {
            if (params[end] == '"') {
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
            std::string_view v = TrimBlanks(item.substr(eq + 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
                v = v.substr(1, v.size() - 2);
            }
            return std::string(v);
        }
        pos = end;
    }
    return std::nullopt;
}

std::string TagOf(std::string_view nameAddr) {
    const auto parsed = ParseNameAddr(nameAddr);
    if (!parsed) {
        return {};
    }
    return FindParam(parsed->params, "tag").value_or("");
}

std::optional<SipCSeq> ParseCSeq(std::string_view value) {
    value = TrimBlanks(value);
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
