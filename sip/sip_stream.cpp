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
    if (!size_) {
        // CR LF keep-alives between messages (RFC 5626) are skipped.
        if (searched_ == 0) {
            const std::size_t start = buffer_.find_first_not_of("\r\n");
            buffer_.erase(0, start == std::string::npos ? buffer_.size() : start);
        }
        if (!HeaderBlockEnded()) {
            if (buffer_.size() > kMaxMessageSize) {
                Break();
            }
            return std::nullopt;
        }
        // The same framing the parser reads: Content-Length, every copy of it equal.
        const SipFrame frame = FrameMessage(buffer_);
        if (frame.result == SipFrame::Result::Malformed || frame.headerSize == 0 ||
            frame.size > kMaxMessageSize) {
            Break();
            return std::nullopt;
        }
        size_ = frame.size;
    }
    if (buffer_.size() < *size_) {
        return std::nullopt;
    }
    std::string message = buffer_.substr(0, *size_);
    buffer_.erase(0, *size_);
    size_.reset();
    searched_ = 0;
    return message;
}

bool SipStreamReader::HeaderBlockEnded() {
    // The block ends at the first empty line: LF followed by LF or by CR LF (the parser takes
    // lines at LF and drops one CR before it).
    std::size_t at = searched_;
    while ((at = buffer_.find('\n', at)) != std::string::npos) {
        if (at + 1 < buffer_.size() && buffer_[at + 1] == '\n') {
            return true;
        }
        if (at + 2 < buffer_.size() && buffer_[at + 1] == '\r' && buffer_[at + 2] == '\n') {
            return true;
        }
        if (at + 2 >= buffer_.size()) {
            break; // the bytes that would tell have not arrived yet
        }
        ++at;
    }
    // Search again from the last LF that could still start the end.
    searched_ = buffer_.size() >= 2 ? buffer_.size() - 2 : 0;
    return false;
}

void SipStreamReader::Break() {
    buffer_.clear();
    size_.reset();
    searched_ = 0;
    broken_ = true;
}

} // namespace didud::sip
