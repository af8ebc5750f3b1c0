#pragma once
// Keeping the way to the registrar open while registered: a home router forgets an idle UDP
// mapping within minutes, and a connection nobody uses may be dropped on the way without a
// word. Over UDP a blank CRLF CRLF goes out every 25 s; over TCP and TLS the CRLF CRLF ping of
// RFC 5626 (section 4.4.1) every 96 to 120 s, and when its CRLF pong does not come within
// 10 s the connection is taken for dead.

#include "sip/sip_deadline.h"

#include <cstdint>
#include <optional>

namespace didud::sip {

inline constexpr const char* kKeepAlivePing = "\r\n\r\n";

class KeepAlive {
public:
    static constexpr std::int64_t kDatagramIntervalMs = 25000;
    static constexpr std::int64_t kStreamIntervalMs = 120000; // less up to a fifth, at random
    static constexpr std::int64_t kPongWaitMs = 10000;

    enum class Action { None, SendPing, ConnectionDead };

    explicit KeepAlive(bool stream) : stream_(stream) {}

    // Registered: pings from now on. `random` spreads the stream's pings (any 64 bits).
    void Start(std::int64_t now, std::uint64_t random);
    // Not registered any more, or the network is gone.
    void Stop();
    bool Running() const { return next_.IsSet() || pongDue_.IsSet(); }

    // Anything came from the server over the stream (a pong or a message): it is alive.
    void OnHeardFromServer();
    Action OnTimer(std::int64_t now);
    std::optional<std::int64_t> NextDeadline() const;

private:
    std::int64_t Interval() const;

    bool stream_;
    std::uint64_t spread_ = 0;
    Deadline next_;
    Deadline pongDue_;
};

} // namespace didud::sip
