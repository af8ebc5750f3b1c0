/*
 * Runs one outgoing call as a state machine over Phase. Each public entry point changes the call
 * and returns an Output: new requests for the line to send as transactions, raw bytes (the ACKs),
 * events, and flags. The INVITE moves from Waiting to Inviting, then Proceeding, sometimes
 * Cancelling, and finally Settled. Every distinct 2xx adds a Leg that holds its dialog, its cached
 * ACK and its own ChallengeState for the BYE. EndInvite settles the INVITE. CheckOver turns
 * Settled into Over only once every leg is Ended, and at that point emits the single Ended event.
 * cseq_ tells the INVITE now under way apart from earlier ones that were answered with a
 * challenge.
 */
#include "sip/sip_call.h"

#include "sip/sip_printable.h"
#include "sip/sip_response_text.h"
#include "sip/sip_transaction.h"

#include <algorithm>
#include <utility>

namespace didud::sip {
namespace {

// A call that has not been answered or ended after three minutes is hung up.
constexpr std::int64_t kSetupLimitMs = 180000;

// Final responses with an ending of their own; any other is Failed.
struct FinalEnd {
    int code;
    CallEnd end;
};
constexpr FinalEnd kFinalEnds[] = {
    {486, CallEnd::Busy},
    {600, CallEnd::Busy},
    {403, CallEnd::Refused},
    {603, CallEnd::Refused},
};

// Returns 0 when the CSeq header is missing or cannot be parsed. Once Start has run, cseq_ is 1 or
// more, so such a response is handled as if it came from an earlier INVITE.
std::uint32_t CSeqNumber(const SipMessage& m) {
    const std::string* cseq = m.Find("CSeq");
    const auto parsed = cseq != nullptr ? ParseCSeq(*cseq) : std::nullopt;
    return parsed ? parsed->number : 0;
}

// A minimal audio offer: G.711 mu-law and A-law. No media is ever sent or read.
std::string SdpOffer(const std::string& localHostPort, std::uint64_t session) {
    // Strips the port and any brackets. "[a:b::c]:5060" gives "a:b::c", and "host:5060" gives
    // "host". Without a port, find returns npos and the whole text is kept.
    std::string host = localHostPort;
    if (!host.empty() && host.front() == '[') {
        host = host.substr(1, host.find(']') - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    // A colon that is still in the host after the port has been stripped can only come from an
    // IPv6 literal.
    const std::string family = host.find(':') != std::string::npos ? "IP6" : "IP4";
    // Reduces the session number to at most nine digits, so 12345678901 becomes 345678901. The
    // same id is used as both the session id and its version.
    const std::string id = std::to_string(session % 1000000000ULL);
    return "v=0\r\n"
           "o=- " +
           id + " " + id + " IN " + family + " " + host +
           "\r\n"
           "s=-\r\n"
           "c=IN " +
           family + " " + host +
           "\r\n"
           "t=0 0\r\n"
           "m=audio 40000 RTP/AVP 0 8\r\n"
           "a=rtpmap:0 PCMU/8000\r\n"
           "a=rtpmap:8 PCMA/8000\r\n"
           "a=sendrecv\r\n";
}

} // namespace

Call::Call(std::int32_t id, std::string number, const RequestFactory& factory,
           const Credentials& credentials)
    : id_(id), number_(std::move(number)), factory_(factory), credentials_(credentials) {
    // When the number cannot be dialled, the call still gets a Request-URI: the factory's domain
    // URI with an empty user part. The Call-ID joins two tokens.
    uri_ = DialledUri(number_, factory_).value_or(factory_.UriAtDomain(""));
    callId_ = factory_.NewToken() + factory_.NewToken();
    fromTag_ = factory_.NewToken();
}

// Fills in only the id and the kind. A caller that needs more fields sets them on
// out.events.back() afterwards, as Placed does with the number.
void Call::Report(CallEvent::Kind kind, Output& out) const {
    CallEvent e;
    e.callId = id_;
    e.kind = kind;
    out.events.push_back(std::move(e));
}

Call::Output Call::Placed() const {
    Output out;
    Report(CallEvent::Kind::Placed, out);
    out.events.back().number = number_;
    return out;
}

// Works only from Waiting, so a repeated Start, or one that comes through OnNetworkUp, sends
// nothing new. The setup guard falls due 180000 ms after now.
Call::Output Call::Start(std::int64_t now) {
    Output out;
    if (phase_ != Phase::Waiting) {
        return out;
    }
    phase_ = Phase::Inviting;
    cseq_ = 1;
    setupGuard_ = Deadline::At(now + kSetupLimitMs);
    SipMessage m = factory_.NewRequest("INVITE", uri_, fromTag_, Bracketed(uri_), callId_, cseq_);
    m.Add("Contact", factory_.Contact());
    m.Add("Allow", kAllow);
    m.Add("User-Agent", kUserAgent);
    m.Add("Content-Type", "application/sdp");
    // The session number is a hash of the Call-ID, so every offer of this call carries the same id
    // within a run.
    m.body = SdpOffer(factory_.Local(), std::hash<std::string>{}(callId_));
    // The copy is needed for two things: building a CANCEL, and re-sending with credentials when a
    // challenge arrives.
    invite_ = m;
    out.requests.push_back(std::move(m));
    return out;
}

Call::Output Call::Fail(const std::string& outcome) {
    Output out;
    EndInvite(CallEnd::Failed, outcome, out);
    return out;
}

Call::Output Call::HangUp(std::int64_t now) {
    Output out;
    // hangUpAt_ makes a repeated hang-up a no-op. It also marks the call as hung up by us for
    // CheckOver's wording.
    if (hangUpAt_ || IsOver()) {
        return out;
    }
    hangUpAt_ = now;
    switch (phase_) {
    case Phase::Waiting:
        // No request has gone out yet. With no legs, CheckOver below turns this straight into
        // Over.
        phase_ = Phase::Settled;
        break;
    // Sends nothing here. OnProvisional sends the CANCEL once the first provisional arrives,
    // because hangUpAt_ is now set.
    case Phase::Inviting:
        // No CANCEL before a provisional response (RFC 3261 section 9.1).
        break;
    case Phase::Proceeding:
        // While the network is lost, the CANCEL waits for OnNetworkUp.
        if (!lostOutcome_) {
            SendCancel(now, out);
        }
        break;
    case Phase::Cancelling:
    case Phase::Over:
        break;
    case Phase::Settled:
        // If no leg is Up, CheckOver ends the call at once.
        for (Leg& leg : legs_) {
            if (leg.state == Leg::State::Up) {
                SendBye(leg, out);
            }
        }
        break;
    }
    CheckOver(out);
    return out;
}

Call::Output Call::OnResponse(const SipMessage& request, const ReceivedMessage& response,
                              std::int64_t now) {
    Output out;
    const int code = response.Status();
    // A provisional response to a BYE changes nothing. Only a final result ends or retries the
    // leg.
    if (request.method == "BYE") {
        if (code >= 200) {
            OnByeResult(request, &response, out);
        }
        return out;
    }
    if (request.method != "INVITE") {
        return out; // the CANCEL's own answer tells nothing: the INVITE's final does
    }
    // Only a 2xx from an earlier INVITE still matters: that dialog needs its ACK and a BYE.
    if (CSeqNumber(request) != cseq_) {
        // An earlier INVITE of this call (before a challenge): only a 2xx still matters.
        if (code >= 200 && code < 300) {
            On2xx(request, response, out);
        }
        return out;
    }
    if (code < 200) {
        OnProvisional(code, now, out);
        return out;
    }
    // Any final response that is not a new challenge, after credentials were sent, shows that they
    // were accepted.
    if (auth_.UsedCredentials() && code != 401 && code != 407) {
        out.credentialsWork = true;
    }
    if (code < 300) {
        // A late 2xx after the call is Over still gets its ACK and a BYE in On2xx. The phase is
        // left alone, so CheckOver does not report a second end.
        if (phase_ != Phase::Over) {
            phase_ = Phase::Settled;
        }
        On2xx(request, response, out);
        CheckOver(out);
        return out;
    }
    // A non-2xx final: the transaction has sent its ACK.
    if ((code == 401 || code == 407) && !hangUpAt_ && invite_) {
        SipMessage again = request;
        switch (auth_.Answer(response, again, credentials_)) {
        case ChallengeState::Result::Answered:
            // The retry needs a new CSeq and a new Via to become a new transaction. invite_ is
            // replaced so that a later CANCEL names the retry.
            SetCSeq(again, ++cseq_);
            again.Set("Via", factory_.NewVia());
            phase_ = Phase::Inviting;
            invite_ = again;
            out.requests.push_back(std::move(again));
            return out;
        case ChallengeState::Result::WrongCredentials:
            out.credentialsWork = false;
            EndInvite(CallEnd::Failed, "Wrong user name or password", out);
            return out;
        case ChallengeState::Result::UnknownAlgorithm:
            EndInvite(CallEnd::Failed, UnknownAlgorithmText(auth_.UnknownAlgorithms()), out);
            return out;
        // Falls through, so the 401 or 407 ends the call as Failed, with the server's own text.
        case ChallengeState::Result::CannotAnswer:
            break;
        }
    }
    // The default is Failed. Busy codes give "Busy"; every other code, the Refused ones included,
    // quotes the server's text.
    CallEnd end = CallEnd::Failed;
    for (const FinalEnd& f : kFinalEnds) {
        if (f.code == code) {
            end = f.end;
        }
    }
    EndInvite(end,
              end == CallEnd::Busy ? "Busy" : "Rejected by the server: " + ResponseText(response),
              out);
    return out;
}

// A provisional seen during Inviting is what sends the CANCEL that a hang-up left waiting.
void Call::OnProvisional(int code, std::int64_t now, Output& out) {
    // Any provisional, 100 Trying included, allows a CANCEL (RFC 3261 section 9.1).
    if (phase_ == Phase::Inviting) {
        phase_ = Phase::Proceeding;
        if (hangUpAt_ && !lostOutcome_) {
            SendCancel(now, out);
        }
    }
    // After a hang-up, or for codes other than 180 and 183, no event is reported.
    if (hangUpAt_ || IsOver() || (code != 180 && code != 183)) {
        return;
    }
    // Only the first 180 or 183 starts the clock. CheckOver measures "Rang for N s" from it.
    if (!ringingSince_) {
        ringingSince_ = now;
    }
    Report(code == 180 ? CallEvent::Kind::Ringing : CallEvent::Kind::EarlyMedia, out);
}

void Call::On2xx(const SipMessage& request, const ReceivedMessage& response, Output& out) {
    // The 2xx's To tag identifies the leg, so a second fork with a new tag gets a leg of its own.
    if (Leg* known = FindLeg(response.toTag)) {
        // A retransmitted 2xx: our ACK was lost.
        out.bytes.push_back(known->ackBytes);
        return;
    }
    Leg leg;
    leg.dialog = DialogFrom2xx(request, response);
    // The ACK of a 2xx is sent as plain bytes, not as a transaction, and is cached so it can be
    // re-sent to a retransmitted 2xx.
    leg.ackBytes = Serialize(BuildAck(leg.dialog, request, factory_.NewVia()));
    out.bytes.push_back(leg.ackBytes);
    legs_.push_back(std::move(leg));
    // Only the first 2xx before any hang-up counts as the answer. Any later one gets its ACK and
    // then a BYE.
    if (!answered_ && !hangUpAt_ && !IsOver()) {
        answered_ = true;
        Report(CallEvent::Kind::Answered, out);
    } else {
        // A 2xx that crossed our CANCEL, or a second fork answering.
        SendBye(legs_.back(), out);
    }
}

void Call::SendCancel(std::int64_t now, Output& out) {
    // Without a held INVITE there is nothing to cancel, and the phase stays as it is.
    if (!invite_) {
        return;
    }
    out.requests.push_back(BuildCancel(*invite_));
    phase_ = Phase::Cancelling;
    // If no final response arrives by this deadline, OnTimer gives the INVITE up.
    cancelGuard_ = Deadline::At(now + kTimerB);
}

void Call::SendBye(Leg& leg, Output& out) {
    // The state is set before the BYE goes out, so HangUp does not send a second BYE on this leg.
    leg.state = Leg::State::ByeSent;
    out.requests.push_back(BuildBye(leg.dialog, factory_.NewVia()));
}

void Call::OnByeResult(const SipMessage& request, const ReceivedMessage* response, Output& out) {
    const std::string* to = request.Find("To");
    // Our BYE's To tag is the remote tag that FindLeg matches.
    Leg* leg = FindLeg(TagOf(to != nullptr ? *to : ""));
    if (leg == nullptr || leg->state == Leg::State::Ended) {
        return;
    }
    // The leg's own ChallengeState answers, and the dialog's CSeq is raised for the retry. Any
    // result other than Answered falls through and ends the leg.
    if (response != nullptr && (response->Status() == 401 || response->Status() == 407)) {
        SipMessage again = request;
        if (leg->byeAuth.Answer(*response, again, credentials_) ==
            ChallengeState::Result::Answered) {
            SetCSeq(again, ++leg->dialog.localCSeq);
            again.Set("Via", factory_.NewVia());
            out.requests.push_back(std::move(again));
            return;
        }
    }
    // 2xx, 481, 408, no answer, or anything else: there is nothing more we can do.
    leg->state = Leg::State::Ended;
    CheckOver(out);
}

// Only the current INVITE counts, and only while it is unsettled. noAnswer_ keeps the "No answer"
// text from being replaced by "Hung up before it rang".
Call::Output Call::OnTimeout(const SipMessage& request, const std::string& serverText) {
    Output out;
    if (request.method == "BYE") {
        OnByeResult(request, nullptr, out);
    } else if (request.method == "INVITE" && CSeqNumber(request) == cseq_ && !IsOver() &&
               phase_ != Phase::Settled) {
        noAnswer_ = true;
        EndInvite(CallEnd::Failed, "No answer from " + serverText, out);
    }
    return out;
}

Call::Output Call::OnTimer(std::int64_t now, const std::string& serverText) {
    Output out;
    if (IsOver() || phase_ == Phase::Settled) {
        return out;
    }
    // The checks run in order. A due cancel guard wins first. A due setup guard then uses the
    // stored network-loss text if there is one, or else hangs up as the user would. Once we have
    // hung up with no loss pending, the setup guard does nothing.
    if (cancelGuard_.Due(now)) {
        // No final response 32 s after the CANCEL: the INVITE is given up.
        noAnswer_ = true;
        EndInvite(CallEnd::Failed, "No answer from " + serverText, out);
    } else if (setupGuard_.Due(now) && lostOutcome_) {
        // Still no way to cancel it: the call is given up as it stands.
        EndInvite(CallEnd::Failed, *lostOutcome_, out);
    } else if (setupGuard_.Due(now) && !hangUpAt_) {
        out = HangUp(now);
    }
    return out;
}

std::optional<std::int64_t> Call::NextDeadline() const {
    if (IsOver() || phase_ == Phase::Settled) {
        return std::nullopt;
    }
    std::optional<std::int64_t> next = cancelGuard_.When();
    // Leaves out the setup guard in the same cases where OnTimer would ignore it, so the line is
    // not woken for nothing.
    if (!hangUpAt_ || lostOutcome_) {
        next = Earliest(next, setupGuard_);
    }
    return next;
}

Call::Output Call::OnNetworkLost(const std::string& outcome) {
    Output out;
    if (IsOver()) {
        return out;
    }
    // The far end may still be ringing. The phase goes back to Proceeding so that OnNetworkUp
    // sends a new CANCEL. The cancel guard is cleared so the lost CANCEL does not end the call.
    // Only the setup guard can then end it, with lostOutcome_.
    if (phase_ == Phase::Proceeding || phase_ == Phase::Cancelling) {
        // It may ring on at the far end: cancel it once the line is back.
        lostOutcome_ = outcome;
        // The first outcome text that is recorded is the one kept.
        if (outcome_.empty()) {
            outcome_ = outcome;
        }
        phase_ = Phase::Proceeding;
        cancelGuard_.Clear();
        return out;
    }
    // The legs are marked Ended without a BYE, because no request can be sent now.
    for (Leg& leg : legs_) {
        leg.state = Leg::State::Ended;
    }
    if (phase_ == Phase::Settled) {
        CheckOver(out);
    } else {
        EndInvite(CallEnd::Failed, outcome, out);
    }
    return out;
}

Call::Output Call::OnNetworkUp(std::int64_t now) {
    // A call that was placed with no network starts here.
    if (phase_ == Phase::Waiting) {
        return Start(now);
    }
    Output out;
    if (lostOutcome_ && phase_ == Phase::Proceeding) {
        SendCancel(now, out);
    }
    return out;
}

bool Call::HasDialog(const std::string& callId, const std::string& localTag,
                     const std::string& remoteTag) const {
    // Legs that are Ended no longer match, so a request inside such a dialog is not routed to this
    // call.
    return callId == callId_ && localTag == fromTag_ &&
           std::any_of(legs_.begin(), legs_.end(), [&](const Leg& leg) {
               return leg.dialog.remoteTag == remoteTag && leg.state != Leg::State::Ended;
           });
}

Call::Output Call::OnRemoteBye(const std::string& remoteTag) {
    Output out;
    Leg* leg = FindLeg(remoteTag);
    if (leg == nullptr || leg->state == Leg::State::Ended) {
        return out;
    }
    leg->state = Leg::State::Ended;
    // remoteHungUp_ is set only when the far end ended first. After our own hang-up, the outcome
    // stays ours.
    if (!hangUpAt_) {
        remoteHungUp_ = true;
    }
    CheckOver(out);
    return out;
}

void Call::EndInvite(CallEnd end, const std::string& outcome, Output& out) {
    if (IsOver()) {
        return;
    }
    // Leaves the legs alone: CheckOver waits for any BYE still out. abandonInvite tells the line
    // to drop the INVITE transaction.
    phase_ = Phase::Settled;
    failEnd_ = end;
    if (outcome_.empty()) {
        outcome_ = outcome;
    }
    out.abandonInvite = true;
    CheckOver(out);
}

void Call::CheckOver(Output& out) {
    // The check covers every leg. A leg that is Up or has its BYE out keeps the call alive.
    if (phase_ != Phase::Settled) {
        return;
    }
    for (const Leg& leg : legs_) {
        if (leg.state != Leg::State::Ended) {
            return;
        }
    }
    phase_ = Phase::Over;
    invite_.reset();
    std::string outcome = outcome_;
    // Our hang-up wording wins over the stored outcome, unless the INVITE ended with no answer at
    // all.
    if (hangUpAt_) {
        if (answered_) {
            outcome = "Answered and hung up";
        } else if (ringingSince_) {
            // Rounds to the nearest second. Hanging up at 12700 ms after ringing at 4200 ms gives
            // 8500 ms, and (8500 + 500) / 1000 = 9 s. max keeps the result from going negative.
            const std::int64_t ms = std::max<std::int64_t>(0, *hangUpAt_ - *ringingSince_);
            outcome = "Rang for " + std::to_string((ms + 500) / 1000) + " s and hung up";
        } else if (!noAnswer_) {
            outcome = "Hung up before it rang";
        }
    } else if (answered_) {
        outcome = remoteHungUp_ ? "Answered; the far end hung up" : "Answered";
    }
    CallEvent e;
    e.callId = id_;
    e.kind = CallEvent::Kind::Ended;
    // Ended by us, answered, or hung up by the far end counts as Finished. Anything else keeps the
    // end that EndInvite recorded.
    e.end = hangUpAt_ || answered_ || remoteHungUp_ ? CallEnd::Finished : failEnd_;
    e.outcome = std::move(outcome);
    out.events.push_back(std::move(e));
}

// Returns a pointer into legs_. A later push_back can invalidate it.
Call::Leg* Call::FindLeg(const std::string& remoteTag) {
    for (Leg& leg : legs_) {
        if (leg.dialog.remoteTag == remoteTag) {
            return &leg;
        }
    }
    return nullptr;
}

} // namespace didud::sip
