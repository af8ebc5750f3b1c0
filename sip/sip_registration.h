#pragma once
// Keeping our binding at the registrar (RFC 3261 section 10): the REGISTER, its refresh at half
// the time granted, the answers to 401/407 and 423, the retries after a failure, and the
// un-REGISTER at the end. It builds the requests; the line sends them as transactions and
// hands the answers back.

#include "sip/sip_auth.h"
#include "sip/sip_deadline.h"
#include "sip/sip_message.h"
#include "sip/sip_received.h"
#include "sip/sip_request_factory.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace didud::sip {

class Registration {
public:
    enum class State {
        Idle,          // nothing asked yet, or the network was lost
        Registering,   // the first REGISTER is on its way
        Registered,    // the registrar holds our binding (a refresh may be on its way)
        Failed,        // no answer or a refusal other than of the account; tried again later
        Refused,       // wrong credentials, 403 or 404; tried again much later
        Unregistering, // the un-REGISTER is on its way
        Unregistered,  // the end: the binding is removed or the registrar is gone
    };

    // How long a registration is asked for.
    static constexpr std::uint32_t kExpiresS = 600;

    Registration(const RequestFactory& factory, const Credentials& credentials,
                 std::function<void(const std::string&)> log);

    State GetState() const { return state_; }
    bool InFlight() const { return inFlight_; }
    // The REGISTER asking for `expires` seconds (0: the un-REGISTER). `dropContact`, when
    // given, is an earlier Contact of ours the registrar is to forget (expires=0 beside it).
    SipMessage Start(std::uint32_t expires, const std::string& dropContact = {});
    // True when the refresh or a retry falls due.
    bool Due(std::int64_t now) const { return !inFlight_ && next_.Due(now); }
    std::optional<std::int64_t> NextDeadline() const;
    // The final answer to `request`; a request to send next (a challenge answered, a longer
    // interval asked), or nullopt.
    std::optional<SipMessage> OnResponse(const SipMessage& request, const ReceivedMessage& response,
                                         std::int64_t now);
    void OnTimeout(std::int64_t now);
    // The network was lost: no binding can be counted on.
    void Lost();
    // Why the last attempt failed, in a few words for the user ("no answer from the server",
    // "the server answered 500"); empty once registered.
    const std::string& FailureReason() const { return failureReason_; }

private:
    std::uint32_t GrantedSeconds(const ReceivedMessage& response) const;
    std::optional<SipMessage> Again(SipMessage request);
    void RetryAt(State state, std::int64_t at);

    const RequestFactory& factory_;
    const Credentials& credentials_;
    std::function<void(const std::string&)> log_;
    State state_ = State::Idle;
    bool inFlight_ = false;
    std::string callId_;
    std::string fromTag_;
    std::uint32_t cseq_ = 0;
    std::uint32_t expires_ = 0; // asked for in the REGISTER under way
    ChallengeState auth_;
    int intervalRetries_ = 0;
    Deadline next_;
    std::string failureReason_;
};

} // namespace didud::sip
