#include "sip/sip_transaction.h"

#include <algorithm>
#include <utility>

namespace didud::sip {
namespace {

std::optional<std::int64_t> Earliest(std::optional<std::int64_t> a, std::int64_t b) {
    if (b < 0) {
        return a;
    }
    return a ? std::min(*a, b) : b;
}

} // namespace

ClientTransaction::ClientTransaction(SipMessage request, bool reliable, std::int64_t now)
    : request_(std::move(request)), reliable_(reliable) {
    bytes_ = Serialize(request_);
    if (const std::string* via = request_.Find("Via")) {
        if (const auto parsed = ParseVia(*via)) {
            branch_ = parsed->branch;
            sentBy_ = parsed->sentBy;
        }
    }
    if (const std::string* cseq = request_.Find("CSeq")) {
        if (const auto parsed = ParseCSeq(*cseq)) {
            cseq_ = parsed->number;
        }
    }
    timeoutAt_ = now + kTimerB;
    if (!reliable_) {
        retransmitAt_ = now + kT1;
    }
}

bool ClientTransaction::Matches(const ReceivedMessage& response) const {
    if (response.vias.empty() || branch_.empty()) {
        return false;
    }
    const SipVia& top = response.TopVia();
    return top.branch == branch_ && SentByMatches(top, sentBy_) && response.cseq.number == cseq_ &&
           response.cseq.method == request_.method;
}

ClientTransaction::ResponseResult ClientTransaction::OnResponse(const SipMessage& response,
                                                                std::int64_t now) {
    ResponseResult result;
    const int code = response.status;
    switch (state_) {
    case State::Calling:
    case State::Proceeding:
        if (code < 200) {
            state_ = State::Proceeding;
            if (IsInvite()) {
                // Timer A stops; an INVITE may ring as long as the far end likes.
                retransmitAt_ = -1;
                timeoutAt_ = -1;
            } else if (!reliable_) {
                interval_ = kT2;
                retransmitAt_ = now + kT2;
            }
            result.passUp = true;
        } else if (IsInvite() && code < 300) {
            // RFC 6026: further 2xx (retransmitted or forked) still go to the owner, who ACKs.
            state_ = State::Accepted;
            retransmitAt_ = -1;
            timeoutAt_ = -1;
            endAt_ = now + kTimerB;
            result.passUp = true;
        } else {
            state_ = State::Completed;
            retransmitAt_ = -1;
            timeoutAt_ = -1;
            if (IsInvite()) {
                ack_ = Serialize(BuildAckForFinal(request_, response));
                result.send = ack_;
                endAt_ = now + (reliable_ ? 0 : kTimerB);
            } else {
                endAt_ = now + (reliable_ ? 0 : kT4);
            }
            result.passUp = true;
        }
        break;
    case State::Completed:
        // A retransmitted final: the far end did not get our ACK.
        if (IsInvite() && code >= 300) {
            result.send = ack_;
        }
        // A 2xx after a failure (a fork answering late): the owner ACKs it and hangs up.
        result.passUp = IsInvite() && code >= 200 && code < 300;
        break;
    case State::Accepted:
        result.passUp = code >= 200 && code < 300;
        break;
    case State::Terminated:
        break;
    }
    return result;
}

ClientTransaction::TimerResult ClientTransaction::OnTimer(std::int64_t now) {
    TimerResult result;
    if (state_ == State::Terminated) {
        return result;
    }
    if (endAt_ >= 0 && now >= endAt_) {
        state_ = State::Terminated;
        return result;
    }
    // A retransmission that fell due before Timer B/F still goes out when the timer is handled
    // late (a busy machine), and the next is counted from when this one was due: lateness does
    // not pile up over the schedule. Missed ones are not sent in a burst.
    if (retransmitAt_ >= 0 && now >= retransmitAt_ &&
        (timeoutAt_ < 0 || retransmitAt_ < timeoutAt_)) {
        result.send = bytes_;
        // INVITE: Timer A doubles without bound (Timer B ends it); others cap at T2.
        interval_ = IsInvite() ? interval_ * 2 : std::min(interval_ * 2, kT2);
        if (state_ == State::Proceeding) {
            interval_ = kT2;
        }
        retransmitAt_ = std::max(retransmitAt_ + interval_, now + 1);
    }
    if (timeoutAt_ >= 0 && now >= timeoutAt_) {
        state_ = State::Terminated;
        result.timedOut = true;
    }
    return result;
}

std::optional<std::int64_t> ClientTransaction::NextDeadline() const {
    if (state_ == State::Terminated) {
        return std::nullopt;
    }
    std::optional<std::int64_t> next;
    next = Earliest(next, retransmitAt_);
    next = Earliest(next, timeoutAt_);
    next = Earliest(next, endAt_);
    return next;
}

SipMessage BuildAckForFinal(const SipMessage& invite, const SipMessage& response) {
    SipMessage ack;
    ack.isRequest = true;
    ack.method = "ACK";
    ack.uri = invite.uri;
    if (const std::string* via = invite.Find("Via")) {
        ack.Add("Via", *via);
    }
    ack.Add("Max-Forwards", "70");
    for (const SipHeader& h : invite.headers) {
        if (h.name == "Route") {
            ack.Add("Route", h.value);
        }
    }
    if (const std::string* from = invite.Find("From")) {
        ack.Add("From", *from);
    }
    if (const std::string* to = response.Find("To")) {
        ack.Add("To", *to);
    }
    if (const std::string* callId = invite.Find("Call-ID")) {
        ack.Add("Call-ID", *callId);
    }
    const auto cseq = ParseCSeq(*invite.Find("CSeq"));
    ack.Add("CSeq", std::to_string(cseq ? cseq->number : 0) + " ACK");
    return ack;
}

} // namespace didud::sip

namespace didud::sip {

SipMessage BuildCancel(const SipMessage& invite) {
    SipMessage cancel;
    cancel.isRequest = true;
    cancel.method = "CANCEL";
    cancel.uri = invite.uri;
    if (const std::string* via = invite.Find("Via")) {
        cancel.Add("Via", *via);
    }
    cancel.Add("Max-Forwards", "70");
    for (const SipHeader& h : invite.headers) {
        if (h.name == "Route") {
            cancel.Add("Route", h.value);
        }
    }
    for (const char* name : {"From", "To", "Call-ID"}) {
        if (const std::string* value = invite.Find(name)) {
            cancel.Add(name, *value);
        }
    }
    const std::string* cseq = invite.Find("CSeq");
    const auto parsed = cseq != nullptr ? ParseCSeq(*cseq) : std::nullopt;
    cancel.Add("CSeq", std::to_string(parsed ? parsed->number : 0) + " CANCEL");
    cancel.Add("User-Agent", "ZAF Didud");
    return cancel;
}

} // namespace didud::sip
