/*
 * Tracks a periodic OPTIONS check: Start builds the request, marks it in flight and schedules the
 * next one 30 s on. OnResponse, OnTimeout and Lost record the outcome, and NextDeadline and Fresh
 * are worked out from the time of the last answer.
 */
#include "sip/sip_options_probe.h"

namespace didud::sip {
namespace {

constexpr std::int64_t kIntervalMs = 30000;
constexpr std::int64_t kFreshMs = 60000;

} // namespace

SipMessage OptionsProbe::Start(std::int64_t now) {
    SipMessage m = factory_.NewRequest("OPTIONS", "sip:" + factory_.Domain(), factory_.NewToken(),
                                       Bracketed("sip:" + factory_.Domain()),
                                       factory_.NewToken() + factory_.NewToken(), 1);
    m.Add("Accept", "application/sdp");
    m.Add("User-Agent", kUserAgent);
    inFlight_ = true;
    next_ = Deadline::At(now + kIntervalMs);
    return m;
}

std::optional<std::int64_t> OptionsProbe::NextDeadline(std::int64_t now) const {
    std::optional<std::int64_t> next;
    if (!inFlight_) {
        next = next_.When();
    }
    // Answered at 10000, this yields 70000 until now passes 70000.
    if (answeredAt_ && *answeredAt_ + kFreshMs >= now) {
        next = Earliest(next, *answeredAt_ + kFreshMs);
    }
    return next;
}

void OptionsProbe::OnResponse(int status, std::int64_t now) {
    // Any answer at all shows the server is there.
    inFlight_ = status < 200;
    answeredAt_ = now;
    state_ = State::Answered;
}

void OptionsProbe::OnTimeout() {
    inFlight_ = false;
    state_ = State::Failed;
}

void OptionsProbe::Lost() {
    inFlight_ = false;
    answeredAt_.reset();
    // A Failed state survives a lost connection; only a recorded answer is forgotten.
    if (state_ == State::Answered) {
        state_ = State::Unknown;
    }
}

bool OptionsProbe::Fresh(std::int64_t now) const {
    return answeredAt_ && now - *answeredAt_ < kFreshMs;
}

} // namespace didud::sip
