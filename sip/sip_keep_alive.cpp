/*
 * Schedules keep-alive pings for a registered line. Start fixes the spread and the first ping
 * time. OnTimer, called at NextDeadline, says whether to ping or give the connection up, and
 * OnHeardFromServer ends the wait for a pong. Only a stream line ever sets a pong deadline, so a
 * datagram line never gets ConnectionDead.
 */
#include "sip/sip_keep_alive.h"

namespace didud::sip {

std::int64_t KeepAlive::Interval() const {
    if (!stream_) {
        return kDatagramIntervalMs;
    }
    // 80 to 100 % of the interval, so that many clients behind one server do not ping at once.
    const std::int64_t fifth = kStreamIntervalMs / 5;
    // With 120000 ms a fifth is 24000, so the remainder runs from 0 to 24000 and the interval from
    // 96000 to 120000; for example, spread_ 24005 gives 120000 - 4 = 119996.
    return kStreamIntervalMs -
           static_cast<std::int64_t>(spread_ % static_cast<std::uint64_t>(fifth + 1));
}

void KeepAlive::Start(std::int64_t now, std::uint64_t random) {
    spread_ = random;
    pongDue_.Clear();
    next_ = Deadline::At(now + Interval());
}

void KeepAlive::Stop() {
    next_.Clear();
    pongDue_.Clear();
}

void KeepAlive::OnHeardFromServer() {
    pongDue_.Clear();
}

KeepAlive::Action KeepAlive::OnTimer(std::int64_t now) {
    // A missed pong is checked before the ping time, so a dead connection stops both deadlines
    // before another ping could go out.
    if (pongDue_.Due(now)) {
        Stop();
        return Action::ConnectionDead;
    }
    if (!next_.Due(now)) {
        return Action::None;
    }
    next_ = Deadline::At(now + Interval());
    if (stream_) {
        pongDue_ = Deadline::At(now + kPongWaitMs);
    }
    return Action::SendPing;
}

std::optional<std::int64_t> KeepAlive::NextDeadline() const {
    return Earliest(next_.When(), pongDue_);
}

} // namespace didud::sip
