#pragma once
// Cutting a TCP byte stream into SIP messages by their Content-Length (RFC 3261 section 18.3).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

class SipStreamReader {
public:
    // Appends received bytes (ignored once the stream is broken).
    void Append(std::string_view bytes);

    // The next whole message, if one has arrived. CR LF keep-alives between messages are
    // skipped. When the stream cannot be framed (a header block or message over 65535 bytes, an
    // unreadable Content-Length, two Content-Length headers that differ) the reader drops what
    // it holds and stays broken: nothing more comes out, and the connection is to be closed.
    std::optional<std::string> Next();

    // The same, also telling whether the stream is broken.
    std::optional<std::string> Next(bool& broken);

    bool Broken() const { return broken_; }

private:
    // Whether the header block of the first message has ended; looks only at bytes not searched
    // before, so that a peer sending a byte at a time costs no more than one sending at once.
    bool HeaderBlockEnded();
    void Break();

    std::string buffer_;
    std::size_t searched_ = 0;        // bytes of buffer_ known to hold no end of the header block
    std::optional<std::size_t> size_; // the first message's size, once its header block ended
    bool broken_ = false;
};

} // namespace didud::sip
