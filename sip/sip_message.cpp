/*
 * Turns SIP text into SipMessage values and back. Header names are made canonical when read,
 * through the compact-form and known-spelling tables, so lookups match case-insensitively and a
 * compact name equals its full one. FrameMessage leniently finds how many bytes of a stream make
 * one message, from the header block and Content-Length. ParseMessage is strict: it needs a valid
 * start line, a well-formed header block, one consistent Content-Length and the headers used for
 * matching. Serialize always writes Content-Length from the body itself.
 */
#include "sip/sip_message.h"

#include <array>

namespace didud::sip {
namespace {

// ASCII-only lowering, free of the C locale that std::tolower consults.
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

// Takes the next line (without CR LF or a bare LF) off `rest`; false when no line end is left.
bool TakeLine(std::string_view& rest, std::string_view& line) {
    // Only LF ends a line; a trailing CR is dropped. For "A\r\nB" the line is "A" and rest is "B",
    // and a last line without LF is never returned.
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

// Returns false on anything not a status or request line. "SIP/2.0 180 Ringing" gives 180 and
// "Ringing", "SIP/2.0 180" gives an empty reason, and "SIP/2.0 1800 x" fails because the fourth
// character is not a space.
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

enum class Head { Ended, NotEnded, Malformed };

// Reads header lines off `rest` up to and including the empty line that ends them; a folded line
// continues the header above it. Strict: a line without a colon or a name that is not a token
// makes the block malformed. Lenient (framing): such lines are passed over.
Head ReadHeaderBlock(std::string_view& rest, std::vector<SipHeader>& headers, bool strict) {
    std::string_view line;
    // True only while the previous header line was stored. A folded line is joined only then,
    // which keeps headers.back() off an empty vector and, in lenient mode, keeps a fold after a
    // skipped line from joining an earlier header.
    bool lastKept = false;
    while (TakeLine(rest, line)) {
        if (line.empty()) {
            return Head::Ended;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (!lastKept) {
                if (strict) {
                    return Head::Malformed;
                }
                continue;
            }
            const std::string_view more = TrimBlanks(line);
            if (!more.empty()) {
                std::string& value = headers.back().value;
                // Joins with one space: value "a" and fold "  b" become "a b"; an empty value
                // takes the fold without a leading space.
                value.append(value.empty() ? "" : " ").append(more);
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        const std::string_view name =
            TrimBlanks(line.substr(0, colon == std::string_view::npos ? 0 : colon));
        // A line with no colon gets an empty name and is dropped by the colon test itself.
        lastKept = colon != std::string_view::npos && IsToken(name);
        if (!lastKept) {
            if (strict) {
                return Head::Malformed;
            }
            continue;
        }
        // The canonical name is stored, so later exact comparisons such as ReadContentLength's
        // match "l" or "content-length" too.
        headers.push_back(
            {CanonicalHeaderName(name), std::string(TrimBlanks(line.substr(colon + 1)))});
    }
    // The buffer ran out of LF-ended lines before the empty line, so the header block is not
    // complete yet.
    return Head::NotEnded;
}

struct ContentLength {
    bool malformed = false;
    std::optional<std::uint32_t> value; // none: no Content-Length
};

// Every Content-Length must be a number, and all of them the same one.
ContentLength ReadContentLength(const std::vector<SipHeader>& headers) {
    // Values "10" and "10" give 10, "10" and "12" make the message malformed, and no header at all
    // leaves value empty.
    ContentLength out;
    for (const SipHeader& h : headers) {
        if (h.name != "Content-Length") {
            continue;
        }
        const auto n = ParseSmallNumber(h.value);
        if (!n || (out.value && *out.value != *n)) {
            return {true, std::nullopt};
        }
        out.value = n;
    }
    return out;
}

} // namespace

// A one-letter name is checked against the compact forms case-insensitively, others against the
// known spellings, and anything else is kept as given: "v" gives "Via", "CALL-ID" gives "Call-ID",
// and "X-Foo" stays "X-Foo".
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

// Returns the first match only, as a pointer into headers, which Add, Set or Remove may invalidate
// when they change the vector.
const std::string* SipMessage::Find(std::string_view name) const {
    const std::string canonical = CanonicalHeaderName(name);
    for (const SipHeader& h : headers) {
        if (EqualsNoCase(h.name, canonical)) {
            return &h.value;
        }
    }
    return nullptr;
}

// Gathers the entries of every matching header in order, each line split by SplitHeaderList, so
// repeated lines and comma lists come out as one sequence.
std::vector<std::string> SipMessage::All(std::string_view name) const {
    const std::string canonical = CanonicalHeaderName(name);
    std::vector<std::string> values;
    for (const SipHeader& h : headers) {
        if (EqualsNoCase(h.name, canonical)) {
            SplitHeaderList(h.value, values);
        }
    }
    return values;
}

// Counts entries, not header lines, since it sizes what All yields.
std::size_t SipMessage::Count(std::string_view name) const {
    return All(name).size();
}

// Stores the name as given, unlike the other members; lookups compare stored names with the full
// canonical name, so a compact name added here is not found again.
void SipMessage::Add(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
}

// Replaces only the first match and leaves any later duplicates; with no match it appends under
// the canonical name.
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

// Lenient reading lets a bad header line not stop framing. Without an ended header block the frame
// is returned as default-constructed. Example: a 200-byte header block with Content-Length 50 in a
// 230-byte buffer gives size 250 and Incomplete.
SipFrame FrameMessage(std::string_view bytes) {
    SipFrame frame;
    std::string_view rest = bytes;
    std::string_view startLine;
    std::vector<SipHeader> headers;
    if (!TakeLine(rest, startLine) || ReadHeaderBlock(rest, headers, false) != Head::Ended) {
        return frame;
    }
    // headerSize runs up to and including the empty line that ends the headers.
    frame.headerSize = bytes.size() - rest.size();
    const ContentLength length = ReadContentLength(headers);
    if (length.malformed) {
        frame.result = SipFrame::Result::Malformed;
        return frame;
    }
    // With no Content-Length the body is taken as zero bytes.
    frame.size = frame.headerSize + length.value.value_or(0);
    frame.result =
        bytes.size() < frame.size ? SipFrame::Result::Incomplete : SipFrame::Result::Whole;
    return frame;
}

// Rejects input over kMaxMessageSize before any parsing.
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
    if (!TakeLine(rest, line) || !ParseStartLine(line, m) ||
        ReadHeaderBlock(rest, m.headers, true) != Head::Ended) {
        return std::nullopt;
    }
    const ContentLength length = ReadContentLength(m.headers);
    if (length.malformed || (length.value && *length.value > rest.size())) {
        return std::nullopt;
    }
    // With Content-Length only that many bytes are kept and the rest ignored; without it all
    // remaining bytes are the body. For rest "abcdef", a length of 4 gives "abcd" and a length of
    // 8 was rejected above.
    m.body = std::string(length.value ? rest.substr(0, *length.value) : rest);
    // The headers every message must carry to be matched at all.
    const std::string* via = m.Find("Via");
    const std::string* cseq = m.Find("CSeq");
    if (m.Find("Call-ID") == nullptr || m.Find("From") == nullptr || m.Find("To") == nullptr ||
        via == nullptr || cseq == nullptr || !ParseCSeq(*cseq) || !ParseVia(*via)) {
        return std::nullopt;
    }
    // Only requests have a method line to compare the CSeq method with; the comparison ignores
    // case.
    if (m.isRequest && !EqualsNoCase(ParseCSeq(*cseq)->method, m.method)) {
        return std::nullopt;
    }
    return m;
}

// Any stored Content-Length is dropped and the real body size written, so the two cannot disagree.
// An empty reason still leaves the space: "SIP/2.0 200 ".
std::string Serialize(const SipMessage& m) {
    std::string out;
    // Only a capacity hint; the string still grows past it as needed.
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

} // namespace didud::sip
