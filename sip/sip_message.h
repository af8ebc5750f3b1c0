#pragma once
// SIP messages as plain data: parsing a received message (bounded, strict about the start line
// and the header block, lenient about header values) and writing one out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace didud::sip {

// The largest message read or written; a bigger datagram is dropped unread.
inline constexpr std::size_t kMaxMessageSize = 65535;

struct SipHeader {
    std::string name; // the long form, as written by us ("Via", "Call-ID", ...)
    std::string value;
};

struct SipMessage {
    bool isRequest = false;
    // Requests: method and Request-URI. Responses: status code and reason phrase.
    std::string method;
    std::string uri;
    int status = 0;
    std::string reason;
    std::vector<SipHeader> headers;
    std::string body;

    // The first header of that name (long or compact form, any case), or nullptr.
    const std::string* Find(std::string_view name) const;
    // Every value of that name, comma-separated lists split (outside quotes and <...>).
    std::vector<std::string> All(std::string_view name) const;
    void Add(std::string name, std::string value);
    // Replaces the first header of that name or adds it.
    void Set(std::string_view name, std::string value);
    void Remove(std::string_view name);
};

// The long form of a header name: compact forms expanded ("v" -> "Via"), known names in their
// usual spelling, others as given.
std::string CanonicalHeaderName(std::string_view name);

// Parses one whole message. Fails (nullopt) on anything malformed: a bad start line, a header
// line without a colon, a body shorter than Content-Length, or more than kMaxMessageSize bytes.
// A body longer than Content-Length is cut to it; without Content-Length the rest is the body.
std::optional<SipMessage> ParseMessage(std::string_view bytes);

// Writes the message out; Content-Length is set from the body.
std::string Serialize(const SipMessage& message);

// A Via header value taken apart.
struct SipVia {
    std::string transport; // "UDP", "TCP"
    std::string sentBy;    // host[:port]
    std::string branch;
};
std::optional<SipVia> ParseVia(std::string_view value);

// "Name <uri>;params" or "uri;params" (From, To, Contact, Route, Record-Route).
struct SipNameAddr {
    std::string uri;
    std::string params; // everything after the URI, starting with ';' (may be empty)
};
std::optional<SipNameAddr> ParseNameAddr(std::string_view value);

// A parameter of a ";name=value;..." list (case-insensitive name); "" for a flag parameter,
// nullopt when absent. Quotes around the value are removed.
std::optional<std::string> FindParam(std::string_view params, std::string_view name);

// The tag parameter of a From or To header value ("" when none).
std::string TagOf(std::string_view nameAddr);

struct SipCSeq {
    std::uint32_t number = 0;
    std::string method;
};
std::optional<SipCSeq> ParseCSeq(std::string_view value);

// A decimal number that fits 32 bits (Expires, CSeq), nullopt otherwise.
std::optional<std::uint32_t> ParseSmallNumber(std::string_view text);

// Case-insensitive comparison of ASCII texts.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Text without leading and trailing blanks (space and tab).
std::string_view TrimBlanks(std::string_view text);

} // namespace didud::sip
