#include "sip/sip_registration.h"

#include "sip/sip_printable.h"
#include "sip/sip_response_text.h"
#include "sip/sip_uri.h"

#include <algorithm>
#include <utility>

namespace didud::sip {
namespace {

constexpr std::int64_t kRetryMs = 30000;
// A refused account is not hammered: a provider may lock it after many wrong passwords.
constexpr std::int64_t kRefusedRetryMs = 300000;

} // namespace

Registration::Registration(const RequestFactory& factory, const Credentials& credentials,
                           std::function<void(const std::string&)> log)
    : factory_(factory), credentials_(credentials), log_(std::move(log)) {}

SipMessage Registration::Start(std::uint32_t expires, const std::string& dropContact) {
    if (callId_.empty()) {
        callId_ = factory_.NewToken() + factory_.NewToken();
        fromTag_ = factory_.NewToken();
    }
    const std::string aor = Bracketed(factory_.AddressOfRecord());
    SipMessage m = factory_.NewRequest("REGISTER", "sip:" + factory_.Domain(), fromTag_, aor,
                                       callId_, ++cseq_);
    m.Add("Contact", factory_.Contact() + (expires == 0 ? ";expires=0" : ""));
    if (!dropContact.empty() && dropContact != factory_.Contact()) {
        m.Add("Contact", dropContact + ";expires=0");
    }
    m.Add("Expires", std::to_string(expires));
    m.Add("Allow", kAllow);
    m.Add("User-Agent", kUserAgent);
    expires_ = expires;
    auth_ = ChallengeState();
    intervalRetries_ = 0;
    inFlight_ = true;
    next_.Clear();
    if (expires == 0) {
        state_ = State::Unregistering;
    } else if (state_ == State::Idle) {
        state_ = State::Registering;
    }
    return m;
}

std::optional<std::int64_t> Registration::NextDeadline() const {
    return inFlight_ ? std::nullopt : next_.When();
}

std::optional<SipMessage> Registration::Again(SipMessage request) {
    SetCSeq(request, ++cseq_);
    request.Set("Via", factory_.NewVia());
    inFlight_ = true;
    return request;
}

void Registration::RetryAt(State state, std::int64_t at) {
    state_ = state;
    next_ = Deadline::At(at);
}

std::uint32_t Registration::GrantedSeconds(const ReceivedMessage& response) const {
    // One Contact: the registrar's word on our binding, even where it rewrote the address.
    // Several: the one that is ours (section 19.1.4). Else the Expires header, else what we
    // asked for.
    const std::string bracketed = factory_.Contact();
    const std::string mine = bracketed.substr(1, bracketed.size() - 2);
    for (const SipNameAddr& contact : response.contacts) {
        if (response.contacts.size() == 1 || SameSipUri(contact.uri, mine)) {
            if (const auto e = contact.Param("expires")) {
                if (const auto seconds = ParseSmallNumber(*e)) {
                    return *seconds;
                }
            }
            break;
        }
    }
    return response.expires.value_or(expires_);
}

std::optional<SipMessage> Registration::OnResponse(const SipMessage& request,
                                                   const ReceivedMessage& response,
                                                   std::int64_t now) {
    const int code = response.Status();
    if (code < 200) {
        return std::nullopt;
    }
    inFlight_ = false;
    if (expires_ == 0) {
        // The un-REGISTER at the end: done whatever the answer, unless it is a challenge.
        if (code == 401 || code == 407) {
            SipMessage again = request;
            if (auth_.Answer(response, again, credentials_) == ChallengeState::Result::Answered) {
                return Again(std::move(again));
            }
        }
        state_ = State::Unregistered;
        return std::nullopt;
    }
    if (code < 300) {
        const std::uint32_t granted = GrantedSeconds(response);
        if (granted == 0) {
            RetryAt(State::Failed, now + kRetryMs);
            failureReason_ = "the server kept no registration";
            return std::nullopt;
        }
        // Refreshed at half the time granted, so a lost refresh can still be retried.
        failureReason_.clear();
        RetryAt(State::Registered, now + std::max<std::int64_t>(1000, std::int64_t{granted} * 500));
        log_("SIP registered for " + std::to_string(granted) + " s");
        return std::nullopt;
    }
    if (code == 401 || code == 407) {
        SipMessage again = request;
        switch (auth_.Answer(response, again, credentials_)) {
        case ChallengeState::Result::Answered:
            return Again(std::move(again));
        case ChallengeState::Result::WrongCredentials:
            RetryAt(State::Refused, now + kRefusedRetryMs);
            log_("SIP registration refused: wrong user name or password");
            return std::nullopt;
        case ChallengeState::Result::UnknownAlgorithm:
            // Asking again changes nothing until the server is set up otherwise.
            RetryAt(State::Refused, now + kRefusedRetryMs);
            log_("SIP registration refused: " + UnknownAlgorithmText(auth_.UnknownAlgorithms()));
            return std::nullopt;
        case ChallengeState::Result::CannotAnswer:
            break;
        }
    } else if (code == 423 && ++intervalRetries_ <= 2) {
        // Interval too brief: ask again with the server's minimum.
        const auto seconds = response.minExpires;
        if (seconds && *seconds > expires_) {
            SipMessage again = request;
            again.Set("Expires", std::to_string(*seconds));
            expires_ = *seconds;
            return Again(std::move(again));
        }
    } else if (code == 403 || code == 404) {
        // The account itself is refused: forbidden, or no such user.
        RetryAt(State::Refused, now + kRefusedRetryMs);
        log_("SIP registration refused: " + ResponseText(response));
        return std::nullopt;
    }
    RetryAt(State::Failed, now + kRetryMs);
    // The code only: the server's reason phrase may be long or in any language.
    failureReason_ = "the server answered " + std::to_string(response.Status());
    log_("SIP registration failed: " + ResponseText(response));
    return std::nullopt;
}

void Registration::OnTimeout(std::int64_t now) {
    inFlight_ = false;
    if (expires_ == 0) {
        state_ = State::Unregistered;
        return;
    }
    RetryAt(State::Failed, now + kRetryMs);
    failureReason_ = "no answer from the server";
}

void Registration::Lost() {
    inFlight_ = false;
    if (state_ == State::Unregistering) {
        state_ = State::Unregistered;
    } else if (state_ != State::Unregistered) {
        state_ = State::Idle;
    }
}

} // namespace didud::sip
