#pragma once
// Without registration, the line checks that the server is there with an OPTIONS every 30 s;
// any answer keeps the line ready for 60 s.

#include "sip/sip_deadline.h"
#include "sip/sip_message.h"
#include "sip/sip_request_factory.h"

#include <cstdint>
#include <optional>

namespace didud::sip {

class OptionsProbe {
public:
    enum class State { Unknown, Answered, Failed };

    explicit OptionsProbe(const RequestFactory& factory) : factory_(factory) {}

    // The OPTIONS to send now.
    SipMessage Start(std::int64_t now);
    bool InFlight() const { return inFlight_; }
    bool Due(std::int64_t now) const { return !inFlight_ && next_.Due(now); }
    // The next OPTIONS, and the moment an answer goes stale.
    std::optional<std::int64_t> NextDeadline(std::int64_t now) const;
    void OnResponse(int status, std::int64_t now);
    void OnTimeout();
    void Lost();
    // Answered within the last 60 s.
    bool Fresh(std::int64_t now) const;
    State GetState() const { return state_; }

private:
    const RequestFactory& factory_;
    State state_ = State::Unknown;
    bool inFlight_ = false;
    Deadline next_;
    std::optional<std::int64_t> answeredAt_;
};

} // namespace didud::sip
