#pragma once
// How long a line waits before it opens a broken TCP or TLS connection again: 1 s after the
// first failure, twice as long after each further one, never more than a minute; a connection
// that came up starts the count again. A server that is down is not hammered, and one that
// comes back is found again within a minute.

#include <algorithm>
#include <cstdint>

namespace didud::sip {

class ReconnectPause {
public:
    static constexpr std::uint32_t kFirstMs = 1000;
    static constexpr std::uint32_t kLongestMs = 60000;

    // The pause before the next attempt; each call doubles the one after it.
    std::uint32_t Next() {
        const std::uint32_t pause = next_;
        next_ = std::min(kLongestMs, next_ * 2);
        return pause;
    }
    // The connection is up: the next failure waits the shortest pause again.
    void Reset() { next_ = kFirstMs; }

private:
    std::uint32_t next_ = kFirstMs;
};

} // namespace didud::sip
