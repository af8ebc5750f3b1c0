#include "sip/sip_stream.h"

#include "sip/sip_message.h"

namespace didud::sip {

void SipStreamReader::Append(std::string_view bytes) {
    if (!broken_) {
        buffer_.append(bytes);
    }
}

std::optional<std::string> SipStreamReader::Next(bool& broken) {
    auto message = Next();
    broken = broken_;
    return message;
}

std::optional<std::string> SipStreamReader::Next() {
    if (broken_) {
        return std::nullopt;
    }
    // CR LF keep-alives between messages (RFC 5626) are skipped.
    const std::size_t start = buffer_.find_first_not_of("\r\n");
    buffer_.erase(0, start == std::string::npos ? buffer_.size() : start);
    // The same framing the parser reads: Content-Length, every copy of it equal.
    const SipFrame frame = FrameMessage(buffer_);
    const bool tooBig =
        frame.headerSize == 0 ? buffer_.size() > kMaxMessageSize : frame.size > kMaxMessageSize;
    if (frame.result == SipFrame::Result::Malformed || tooBig) {
        buffer_.clear();
        broken_ = true;
        return std::nullopt;
    }
    if (frame.result != SipFrame::Result::Whole) {
        return std::nullopt;
    }
    std::string message = buffer_.substr(0, frame.size);
    buffer_.erase(0, frame.size);
    return message;
}

} // namespace didud::sip
