#pragma once
// One outgoing call (RFC 3261 sections 9, 13 and 15): the INVITE and its answers to
// challenges, the provisional responses, the CANCEL of a hang-up while it rings, the dialogs of
// its 2xx with their ACK and BYE, the BYE of the far end, and the guards that end a call nobody
// ends. It builds the requests and reports typed events; the line sends the requests as
// transactions and hands their answers back.

#include "sip/sip_auth.h"
#include "sip/sip_deadline.h"
#include "sip/sip_dial_target.h"
#include "sip/sip_dialog.h"
#include "sip/sip_message.h"
#include "sip/sip_received.h"
#include "sip/sip_request_factory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace didud::sip {

// How a call ended, for the program's words.
enum class CallEnd {
    Finished, // hung up by us, answered, or hung up by the far end
    Busy,     // 486 Busy Here, 600 Busy Everywhere
    Refused,  // 403 Forbidden, 603 Decline
    Failed,   // any other final response, no answer, no network, wrong credentials
};

struct CallEvent {
    enum class Kind { Placed, Ringing, EarlyMedia, Answered, Ended };
    std::int32_t callId = 0;
    Kind kind = Kind::Placed;
    std::string number;            // Placed only: the number as asked
    CallEnd end = CallEnd::Failed; // Ended only
    std::string outcome;           // Ended only: in plain words, peer text made printable
};

class Call {
public:
    enum class Phase {
        Waiting,    // placed; the INVITE waits for the network
        Inviting,   // the INVITE is out, nothing heard yet: no CANCEL allowed
        Proceeding, // a provisional came: it may ring, and a CANCEL may go
        Cancelling, // our CANCEL is out; the INVITE's final is awaited
        Settled,    // the INVITE has its final answer or is given up; the dialogs of its 2xx
                    // (if any) are up or being ended
        Over,
    };

    // What the line does next for the call.
    struct Output {
        std::vector<SipMessage> requests; // each a new client transaction (INVITE, CANCEL, BYE)
        std::vector<std::string> bytes;   // sent as they are (the ACK of a 2xx)
        std::vector<CallEvent> events;
        bool abandonInvite = false;          // the INVITE is given up
        std::optional<bool> credentialsWork; // what a final answer told of our password
    };

    // `number` is what the program asked for: a number or an address (see DialledUri).
    Call(std::int32_t id, std::string number, const RequestFactory& factory,
         const Credentials& credentials);

    std::int32_t Id() const { return id_; }
    const std::string& Number() const { return number_; }
    Phase GetPhase() const { return phase_; }
    bool IsOver() const { return phase_ == Phase::Over; }
    // Lost its connection while ringing: the INVITE is kept to be cancelled once reconnected.
    bool AwaitsReconnection() const { return lostOutcome_.has_value() && !IsOver(); }

    Output Placed() const;
    Output Start(std::int64_t now);
    // Ends a call that cannot be placed (no account, no network).
    Output Fail(const std::string& outcome);
    Output HangUp(std::int64_t now);
    Output OnResponse(const SipMessage& request, const ReceivedMessage& response, std::int64_t now);
    Output OnTimeout(const SipMessage& request, const std::string& serverText);
    Output OnTimer(std::int64_t now, const std::string& serverText);
    std::optional<std::int64_t> NextDeadline() const;
    Output OnNetworkLost(const std::string& outcome);
    Output OnNetworkUp(std::int64_t now);

    // Requests from the far end inside one of our dialogs.
    bool HasDialog(const std::string& callId, const std::string& localTag,
                   const std::string& remoteTag) const;
    Output OnRemoteBye(const std::string& remoteTag);

private:
    struct Leg {
        Dialog dialog;
        std::string ackBytes;
        ChallengeState byeAuth;
        enum class State { Up, ByeSent, Ended } state = State::Up;
    };

    void OnProvisional(int code, std::int64_t now, Output& out);
    void On2xx(const SipMessage& request, const ReceivedMessage& response, Output& out);
    void OnByeResult(const SipMessage& request, const ReceivedMessage* response, Output& out);
    void SendCancel(std::int64_t now, Output& out);
    void SendBye(Leg& leg, Output& out);
    void EndInvite(CallEnd end, const std::string& outcome, Output& out);
    void CheckOver(Output& out);
    void Report(CallEvent::Kind kind, Output& out) const;
    Leg* FindLeg(const std::string& remoteTag);

    std::int32_t id_;
    std::string number_;
    std::string uri_;
    std::string callId_;
    std::string fromTag_;
    const RequestFactory& factory_;
    const Credentials& credentials_;
    Phase phase_ = Phase::Waiting;
    std::uint32_t cseq_ = 0;
    std::optional<SipMessage> invite_; // the INVITE now under way, as sent
    ChallengeState auth_;
    std::vector<Leg> legs_;
    Deadline setupGuard_;
    Deadline cancelGuard_;
    std::optional<std::int64_t> hangUpAt_;
    std::optional<std::int64_t> ringingSince_;
    std::optional<std::string> lostOutcome_;
    bool answered_ = false;
    bool remoteHungUp_ = false;
    bool noAnswer_ = false; // the INVITE ended without a final response
    CallEnd failEnd_ = CallEnd::Failed;
    std::string outcome_;
};

} // namespace didud::sip
