#pragma once
// A client transaction of RFC 3261 section 17.1: it sends its request, retransmits it over UDP
// (Timer A / E), gives up (Timer B / F), sends the ACK of a non-2xx final response to an
// INVITE itself, and absorbs retransmitted responses. Driven by the owner's clock: no threads.

#include "sip/sip_message.h"
#include "sip/sip_received.h"

#include <cstdint>
#include <optional>
#include <string>

namespace didud::sip {

inline constexpr std::int64_t kT1 = 500;
inline constexpr std::int64_t kT2 = 4000;
inline constexpr std::int64_t kT4 = 5000;
inline constexpr std::int64_t kTimerB = 64 * kT1; // also Timer F and, over UDP, Timer D

class ClientTransaction {
public:
    enum class State { Calling, Proceeding, Completed, Accepted, Terminated };

    // `request` must carry its Via with the branch. Nothing is sent here: the owner sends
    // Bytes() once and calls OnTimer from then on.
    ClientTransaction(SipMessage request, bool reliable, std::int64_t now);

    const SipMessage& Request() const { return request_; }
    const std::string& Bytes() const { return bytes_; }
    const std::string& Branch() const { return branch_; }
    const std::string& Method() const { return request_.method; }
    bool IsInvite() const { return request_.method == "INVITE"; }
    State GetState() const { return state_; }
    bool Terminated() const { return state_ == State::Terminated; }

    // True when the response belongs here: the top Via's branch and sent-by are the request's,
    // and so are the CSeq number and method.
    bool Matches(const ReceivedMessage& response) const;

    struct ResponseResult {
        bool passUp = false; // new to the owner (a provisional, the first final, a 2xx)
        std::string send;    // bytes to send now (the ACK of a non-2xx final)
    };
    ResponseResult OnResponse(const SipMessage& response, std::int64_t now);

    struct TimerResult {
        std::string send;      // a retransmission
        bool timedOut = false; // Timer B / F: the owner treats it as a 408
    };
    TimerResult OnTimer(std::int64_t now);
    std::optional<std::int64_t> NextDeadline() const;

    // Stops everything at once (the owner gave up on it).
    void Abandon() { state_ = State::Terminated; }

private:
    SipMessage request_;
    std::string bytes_;
    std::string branch_;
    std::string sentBy_;
    std::uint32_t cseq_ = 0;
    bool reliable_;
    State state_ = State::Calling;
    std::int64_t interval_ = kT1;
    std::int64_t retransmitAt_ = -1; // -1: no retransmission pending
    std::int64_t timeoutAt_ = -1;    // Timer B / F
    std::int64_t endAt_ = -1;        // Timer D / K or the end of Accepted
    std::string ack_;
};

// The ACK of a non-2xx final response to `invite` (RFC 3261 section 17.1.1.3).
SipMessage BuildAckForFinal(const SipMessage& invite, const SipMessage& response);

// The CANCEL of `invite` (the request as sent): its Via, branch included, its Request-URI,
// Route, From, To, Call-ID and CSeq number (section 9.1). It carries no credentials.
SipMessage BuildCancel(const SipMessage& invite);

} // namespace didud::sip
