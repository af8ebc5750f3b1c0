#include "sip/sip_stream.h"

#include "sip/sip_message.h"

namespace didud::sip {

std::optional<std::string> SipStreamReader::Next(bool& broken) {
    broken = false;
    // CR LF keep-alives between messages (RFC 5626) are skipped.
    std::size_t start = 0;
    while (start < buffer_.size() && (buffer_[start] == '\r' || buffer_[start] == '\n')) {
        ++start;
    }
    buffer_.erase(0, start);
    const std::size_t headerEnd = buffer_.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        if (buffer_.size() > kMaxMessageSize) {
            buffer_.clear();
            broken = true;
        }
        return std::nullopt;
    }
    // Content-Length (or "l") at the start of a header line; over a stream it is required, so
    // none counts as an empty body.
    std::size_t bodyLength = 0;
    std::size_t lineStart = buffer_.find("\r\n") + 2;
    while (lineStart < headerEnd + 2) {
        const std::size_t lineEnd = buffer_.find("\r\n", lineStart);
        const std::string_view line(buffer_.data() + lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string name = CanonicalHeaderName(TrimBlanks(line.substr(0, colon)));
            if (name == "Content-Length") {
                const auto n = ParseSmallNumber(line.substr(colon + 1));
                if (!n) {
                    buffer_.clear();
                    broken = true;
                    return std::nullopt;
                }
                bodyLength = *n;
            }
        }
        lineStart = lineEnd + 2;
    }
    const std::size_t total = headerEnd + 4 + bodyLength;
    if (total > kMaxMessageSize) {
        buffer_.clear();
        broken = true;
        return std::nullopt;
    }
    if (buffer_.size() < total) {
        return std::nullopt;
    }
    std::string message = buffer_.substr(0, total);
    buffer_.erase(0, total);
    return message;
}

} // namespace didud::sip
