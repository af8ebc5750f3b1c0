#pragma once
// Cutting a TCP byte stream into SIP messages by their Content-Length (RFC 3261 section 18.3).

#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

class SipStreamReader {
public:
    // Appends received bytes.
    void Append(std::string_view bytes) { buffer_.append(bytes); }

    // The next whole message, if one has arrived. Sets `broken` when the stream cannot be read
    // on (a header block or message over 65535 bytes, a bad Content-Length): the buffer is
    // dropped and the connection should be closed.
    std::optional<std::string> Next(bool& broken);

private:
    std::string buffer_;
};

} // namespace didud::sip
