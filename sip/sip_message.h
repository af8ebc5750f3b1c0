#pragma once
// SIP messages as plain data: parsing a received message (bounded, strict about the start line,
// the header block and its framing, lenient about header values) and writing one out.

#include "sip/sip_header_values.h"
#include "sip/sip_text.h"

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
    // How many values of that name, comma-separated lists counted one by one.
    std::size_t Count(std::string_view name) const;
    void Add(std::string name, std::string value);
    // Replaces the first header of that name or adds it.
    void Set(std::string_view name, std::string value);
    void Remove(std::string_view name);
};

// The long form of a header name: compact forms expanded ("v" -> "Via"), known names in their
// usual spelling, others as given.
std::string CanonicalHeaderName(std::string_view name);

// Where the first message of a byte stream ends (RFC 3261 section 18.3), read exactly as
// ParseMessage reads it: the header block ends at the first empty line (CR LF or bare LF), the
// body is Content-Length bytes long (none: 0). Blank lines in front are not skipped here.
struct SipFrame {
    enum class Result {
        Incomplete, // the header block has not ended yet, or the body is still short
        Malformed,  // Content-Length unreadable, or two Content-Length headers that differ
        Whole,
    };
    Result result = Result::Incomplete;
    // Once the header block has ended (0 before): its bytes up to and including the empty line
    // and, unless Malformed, the whole message's bytes, which may not all have arrived yet.
    std::size_t headerSize = 0;
    std::size_t size = 0;
};
SipFrame FrameMessage(std::string_view bytes);

// Parses one whole message. Fails (nullopt) on anything malformed: a bad start line, a header
// line without a colon, an unreadable Content-Length or two that differ, a body shorter than
// Content-Length, or more than kMaxMessageSize bytes. A body longer than Content-Length is cut
// to it; without Content-Length the rest is the body.
std::optional<SipMessage> ParseMessage(std::string_view bytes);

// Writes the message out; Content-Length is set from the body.
std::string Serialize(const SipMessage& message);

} // namespace didud::sip
