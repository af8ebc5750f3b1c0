/*
 * Runs one SIP phone line for a program that speaks a text command protocol. It keeps the account
 * registered, or probes the server with OPTIONS when registration is off, places outgoing calls on
 * command and turns SIP answers into "CALL n STATUS ..." notifications. Bytes come in through
 * OnReceived and go through HandleMessage to HandleRequest or HandleResponse; each response
 * reaches its per-kind handler through the matching client transaction in transactions_.
 * OnNetworkUp, OnNetworkError, OnReceived, OnTimer, HandleCommand and Shutdown each hold an
 * EntryGuard, and when the outermost guard ends, Flush hands queued state changes, notes and
 * outcomes to the owner's callbacks. The owner drives time by calling OnTimer at the moment
 * NextDeadline gives.
 */
#include "sip/sip_line_engine.h"

#include "sip/sip_address.h"
#include "skype/next_token.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace didud {

using sip::ClientTransaction;
using sip::SipMessage;

namespace {

// How long a registration is asked for, and when to try again after a failure.
constexpr std::uint32_t kRegisterExpiresS = 600;
// Used after a failed registration, a registration granted 0 s, or a REGISTER that got no answer.
constexpr std::int64_t kRegisterRetryMs = 30000;
// A refused account is not hammered: a provider may lock it after many wrong passwords.
constexpr std::int64_t kAuthRetryMs = 300000;
// Without registration: an OPTIONS every 30 s; an answer keeps the line ready for 60 s.
constexpr std::int64_t kOptionsIntervalMs = 30000;
// Read by UpdateState to decide whether the last OPTIONS answer still counts, and by NextDeadline
// to wake the line when it stops counting.
constexpr std::int64_t kOptionsFreshMs = 60000;
// A call that has not been answered or ended after three minutes is hung up.
constexpr std::int64_t kCallSetupLimitMs = 180000;
// The highest Skype protocol version the line answers with.
constexpr std::int32_t kLineProtocol = 4;
// Call records kept for GET CALL after their end.
constexpr std::size_t kCallsKept = 32;
// Stale nonces answered in a row before the line gives up on a request.
constexpr int kStaleAnswersMax = 3;

// Sent as the Allow header on REGISTER and INVITE and on 405 and OPTIONS answers. It lists the
// methods HandleRequest does not refuse with 405 or 501, plus INVITE, which the line only sends.
constexpr const char* kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS";
constexpr const char* kUserAgent = "ZAF Didud";

// Skype's answers to commands it cannot take, in the client's own words.
constexpr const char* kUnknownCommand = "ERROR 2 Unknown command";
// Each text is queued with Notify exactly as it stands, so the command reader sees these words
// verbatim.
constexpr const char* kBadCallId = "ERROR 7 Invalid call id";
constexpr const char* kBadProperty = "ERROR 8 Unknown call property";
constexpr const char* kBadValue = "ERROR 9 Invalid value";
constexpr const char* kNoTarget = "ERROR 10 Missing target";

// Reads one word through NextToken and passes the caller's rest by reference, so repeated calls
// read the words in order. PlaceCall checks rest.empty() afterwards to reject extra words.
std::string Word(std::string& rest) {
    std::string token;
    NextToken(rest, kSkypeBlank, token);
    return token;
}

// Accepts only a whole, non-negative decimal number. For example "12" gives 12, while "12a" (end
// short of the string), "-3" (negative), "" and a value beyond int32 (a from_chars error) all give
// nullopt.
std::optional<std::int32_t> ParseId(const std::string& word) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Characters that a written number may contain for readability. IsDialable allows them and
// UserPart removes them.
bool IsVisualSeparator(char c) {
    return c == '-' || c == '.' || c == '(' || c == ')';
}

// A number the line can dial: an optional '+', then digits, '*' or '#', with the visual
// separators of a written number ("-", ".", "(", ")") allowed between them.
bool IsDialable(const std::string& target) {
    // i skips a leading '+'. A lone "+" therefore leaves i equal to size() and is rejected, as is
    // any target over 40 characters.
    std::size_t i = target.size() > 0 && target[0] == '+' ? 1 : 0;
    if (i == target.size() || target.size() > 40) {
        return false;
    }
    // At least one digit, '*' or '#' is required, so a target such as "--" made only of separators
    // is refused. "+1-800-555" passes.
    bool anyDigit = false;
    for (; i < target.size(); ++i) {
        const char c = target[i];
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') {
            anyDigit = true;
        } else if (!IsVisualSeparator(c)) {
            return false;
        }
    }
    return anyDigit;
}

// The number as the user part of a SIP URI: separators dropped, '#' escaped.
std::string UserPart(const std::string& number) {
    // For example "+1-800#5" becomes "+1800%235": the '-' is dropped and '#' becomes "%23", since
    // a '#' cannot stand bare in a URI.
    std::string out;
    for (char c : number) {
        if (c == '#') {
            out += "%23";
        } else if (!IsVisualSeparator(c)) {
            out.push_back(c);
        }
    }
    return out;
}

// Builds the value that replaces the empty Via placeholder from NewRequest. The rport parameter
// asks the server to answer to the port the request really came from.
std::string ViaValue(bool tcp, const std::string& local, const std::string& branch) {
    return std::string("SIP/2.0/") + (tcp ? "TCP " : "UDP ") + local + ";branch=" + branch +
           ";rport";
}

// Gives, for example, "486 Busy Here", or just "486" when the response carried no reason phrase.
// Used in log lines and call outcomes.
std::string ResponseText(const SipMessage& response) {
    return std::to_string(response.status) +
           (response.reason.empty() ? std::string() : " " + response.reason);
}

// A bracketed IPv6 literal gives the text between the brackets. Otherwise everything before the
// first ':' is kept, so "h:5060" gives "h" and a bare host comes back whole.
std::string HostOf(const std::string& hostPort) {
    if (!hostPort.empty() && hostPort.front() == '[') {
        return hostPort.substr(1, hostPort.find(']') - 1);
    }
    return hostPort.substr(0, hostPort.find(':'));
}

// A minimal audio offer: G.711 mu-law and A-law. No media is ever sent or read.
std::string SdpOffer(const std::string& localHostPort, std::uint64_t session) {
    const std::string host = HostOf(localHostPort);
    // A colon in the host can only come from an IPv6 literal here, because HostOf has already
    // removed the port.
    const std::string family = host.find(':') != std::string::npos ? "IP6" : "IP4";
    // The session id is the random value reduced modulo 10^9 and is used as both the session id
    // and the version in the o= line. The m= port is fixed because no media is ever handled.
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

// Takes the method from the message itself, so a request resent after a challenge keeps its method
// and only the number changes, e.g. "2 INVITE".
void SetCSeq(SipMessage& m, std::uint32_t number) {
    m.Set("CSeq", std::to_string(number) + " " + m.method);
}

// A negative b means "not set", because deadlines in this file use -1 for that. For example
// Earliest(5000, -1) is 5000, Earliest(nullopt, 3000) is 3000 and Earliest(5000, 3000) is 3000.
std::optional<std::int64_t> Earliest(std::optional<std::int64_t> a, std::int64_t b) {
    if (b < 0) {
        return a;
    }
    return a ? std::min(*a, b) : b;
}

} // namespace

// Gives the words used in the "SIP line ..." log line written by UpdateState.
const char* SipLineStateText(SipLineState state) {
    switch (state) {
    case SipLineState::NotConfigured:
        return "not configured";
    case SipLineState::Connecting:
        return "connecting";
    case SipLineState::Ready:
        return "ready";
    case SipLineState::NotReachable:
        return "not reachable";
    case SipLineState::AuthFailed:
        return "authentication failed";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

// Counts how deeply the engine's entry points are nested. Only the outermost guard calls Flush, so
// the owner's callbacks run after the engine has finished updating itself, never part way through
// a handler.
struct SipLineEngine::EntryGuard {
    explicit EntryGuard(SipLineEngine& e) : engine(e) { ++engine.depth_; }
    ~EntryGuard() {
        if (--engine.depth_ == 0) {
            engine.Flush();
        }
    }
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;
    SipLineEngine& engine;
};

// The line counts as configured only when the account passes IsConfigured and its server address
// parses. domain_ and serverText_ are still filled whenever the address parses, so error texts can
// name the server. serverText_ is later replaced by the resolved endpoint in OnNetworkUp.
SipLineEngine::SipLineEngine(SipLine& owner, SipAccount account, SipLineEnvironment environment)
    : owner_(owner), account_(std::move(account)), env_(std::move(environment)) {
    const auto server = sip::ParseServerAddress(account_.server);
    configured_ = IsConfigured(account_) && server.has_value();
    if (server) {
        domain_ = sip::UriHostPort(*server);
        serverText_ = sip::EndpointText(*server);
    }
    state_ = configured_ ? SipLineState::Connecting : SipLineState::NotConfigured;
}

// ---------------------------------------------------------------------------------------------
// Sending

std::string SipLineEngine::NewToken() {
    // Sixteen hex digits plus the terminating NUL need 17 bytes. Tokens serve as tags, cnonces
    // and, two at a time, Call-IDs.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(env_.random()));
    return text;
}

std::string SipLineEngine::NewBranch() {
    // The fixed SIP branch prefix, followed by a fresh token, so each new transaction gets its own
    // branch.
    return "z9hG4bK" + NewToken();
}

// Uses the configured domain rather than the resolved endpoint, so the From, To and request URI
// name the account as the server knows it.
std::string SipLineEngine::AddressOfRecord() const {
    return "sip:" + account_.user + "@" + domain_;
}

std::string SipLineEngine::ContactValue() const {
    // local_ is known only after OnNetworkUp, so the Contact is valid only once the network is up.
    return "<sip:" + account_.user + "@" + local_ + (account_.tcp ? ";transport=tcp>" : ">");
}

// Via starts empty and is overwritten later: by StartTransaction with a fresh branch, or, for a
// 2xx ACK, in OnInvite2xx. Headers are added in a fixed order: Via, Max-Forwards, From, To,
// Call-ID, CSeq.
SipMessage SipLineEngine::NewRequest(const std::string& method, const std::string& uri,
                                     const std::string& from, const std::string& to,
                                     const std::string& callId, std::uint32_t cseq) const {
    SipMessage m;
    m.isRequest = true;
    m.method = method;
    m.uri = uri;
    m.Add("Via", "");
    m.Add("Max-Forwards", "70");
    m.Add("From", from);
    m.Add("To", to);
    m.Add("Call-ID", callId);
    m.Add("CSeq", std::to_string(cseq) + " " + method);
    return m;
}

// Returns false, and counts nothing, when the network is down or no send callback is set.
// Otherwise it counts the message as sent and returns the callback's own result.
bool SipLineEngine::SendBytes(const std::string& bytes, const std::string& what) {
    if (!networkUp_ || !env_.send) {
        return false;
    }
    ++counters_.sent;
    Log("SIP sent " + what);
    return env_.send(bytes);
}

// Every request except CANCEL and the 2xx ACK goes through here, so each one gets a new branch
// even when it is a retry of an earlier request. Callers such as StartInvite and the challenge
// paths read transactions_.back() afterwards and rely on this push_back coming last.
void SipLineEngine::StartTransaction(SipMessage request, TxKind kind, std::int32_t callId,
                                     std::string dialogTag) {
    request.Set("Via", ViaValue(account_.tcp, local_, NewBranch()));
    Tx tx;
    tx.transaction =
        std::make_unique<ClientTransaction>(std::move(request), account_.tcp, env_.clock());
    tx.kind = kind;
    tx.callId = callId;
    tx.dialogTag = std::move(dialogTag);
    transactions_.push_back(std::move(tx));
    Tx& added = transactions_.back();
    // A send that fails is turned into an immediate timeout, so an INVITE ends its call at once as
    // "No answer" and a REGISTER schedules its usual retry. This is why callers check call.over
    // after this method returns.
    if (!SendBytes(added.transaction->Bytes(), added.transaction->Method())) {
        // Could not even be sent: the same as no answer at all.
        added.transaction->Abandon();
        OnTransactionTimeout(added);
    }
}

SipLineEngine::ChallengeResult
SipLineEngine::AnswerChallenge(const SipMessage& response, SipMessage& request, AuthState& auth) {
    // A 407 comes from a proxy and is answered with Proxy-Authorization. Any other status is
    // answered with Authorization from WWW-Authenticate. The first matching header that parses as
    // a digest challenge is the one used.
    const bool proxy = response.status == 407;
    const char* challengeName = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    std::optional<sip::DigestChallenge> challenge;
    for (const sip::SipHeader& h : response.headers) {
        if (sip::EqualsNoCase(h.name, challengeName)) {
            challenge = sip::ParseDigestChallenge(h.value);
            if (challenge) {
                break;
            }
        }
    }
    if (!challenge || !env_.md5) {
        return ChallengeResult::CannotAnswer;
    }
    // A second non-stale challenge after credentials were already sent means the server refused
    // them.
    if (auth.answered && !challenge->stale) {
        return ChallengeResult::WrongCredentials;
    }
    // Stale challenges are counted per AuthState. With kStaleAnswersMax at 3, the fourth stale
    // challenge pushes staleAnswers to 4 and the request is given up.
    if (challenge->stale && ++auth.staleAnswers > kStaleAnswersMax) {
        return ChallengeResult::CannotAnswer;
    }
    auth.answered = true;
    auth.usedCredentials = true;
    // A fresh cnonce on every answer is what allows nc to stay at 1.
    const std::string cnonce = NewToken();
    sip::DigestRequest r;
    r.user = AuthNameOf(account_);
    r.password = account_.password;
    r.method = request.method;
    r.uri = request.uri;
    r.cnonce = cnonce;
    r.nc = 1;
    request.Set(proxy ? "Proxy-Authorization" : "Authorization",
                sip::DigestAuthorization(*challenge, r, env_.md5));
    return ChallengeResult::Answered;
}

// ---------------------------------------------------------------------------------------------
// The network owner

void SipLineEngine::OnNetworkUp(const std::string& local, const std::string& server) {
    // Does nothing on an unconfigured line. Otherwise it records the local address and the
    // server's source address, which OnReceived uses to filter incoming messages, and replaces the
    // stream reader so leftover TCP bytes from an earlier connection are not joined to new ones.
    EntryGuard guard(*this);
    if (!configured_) {
        return;
    }
    local_ = local;
    serverSource_ = server;
    serverText_ = server;
    networkUp_ = true;
    networkError_.clear();
    stream_ = sip::SipStreamReader();
    // During shutdown the new addresses are recorded but nothing is sent.
    if (shuttingDown_) {
        return;
    }
    if (account_.registerWithServer) {
        if (!regInFlight_) {
            StartRegistration(kRegisterExpiresS);
        }
    } else if (!optionsInFlight_) {
        SendOptions();
    }
    // Calls placed while the network was down were left unstarted by PlaceCall. They get their
    // INVITE now.
    for (auto& [id, call] : calls_) {
        if (!call.over && !call.started) {
            StartInvite(call);
        }
    }
}

// Every pending transaction is abandoned and the registration and OPTIONS state is reset.
// networkError_ stays set until the next OnNetworkUp, so PlaceCall fails new calls at once and
// UpdateState reports NotReachable.
void SipLineEngine::OnNetworkError(const std::string& reason) {
    EntryGuard guard(*this);
    networkError_ = reason.empty() ? "network error" : reason;
    Log("SIP network error: " + networkError_);
    for (Tx& tx : transactions_) {
        tx.transaction->Abandon();
    }
    networkUp_ = false;
    registered_ = false;
    regInFlight_ = false;
    optionsInFlight_ = false;
    optionsAnsweredAt_ = -1;
    // Counts as unregistered, so ShutdownDone does not wait for an un-REGISTER that can no longer
    // be sent.
    if (shuttingDown_) {
        unregistered_ = true;
    }
    for (auto& [id, call] : calls_) {
        if (call.over) {
            continue;
        }
        // Dialogs are marked ended and the call started so that EndInvite's CheckCallOver can
        // close the call now, and OnNetworkUp will not send a new INVITE for it.
        for (Dialog& d : call.dialogs) {
            d.ended = true;
        }
        call.started = true;
        EndInvite(call, "FAILED", "Could not reach " + serverText_ + ": " + networkError_);
    }
}

void SipLineEngine::OnReceived(std::string_view bytes, const std::string& source) {
    EntryGuard guard(*this);
    // Only messages from the server's recorded source address are taken. Everything else,
    // including anything arriving before the network is up, is counted and dropped.
    if (!networkUp_ || source != serverSource_) {
        ++counters_.droppedForeign;
        Log("SIP dropped a message from " + source + " (" +
            std::to_string(counters_.droppedForeign) + " from elsewhere so far)");
        return;
    }
    // Over UDP each datagram is exactly one message, so an oversized one is dropped whole.
    if (!account_.tcp) {
        if (bytes.size() > sip::kMaxMessageSize) {
            ++counters_.droppedOversized;
            Log("SIP dropped a datagram over 65535 bytes (" +
                std::to_string(counters_.droppedOversized) + " so far)");
            return;
        }
        HandleMessage(std::string(bytes));
        return;
    }
    // Over TCP the reader frames complete messages out of the byte stream. The loop drains every
    // complete message that has arrived and stops when only a partial one is left.
    stream_.Append(bytes);
    while (true) {
        bool broken = false;
        const auto message = stream_.Next(broken);
        // Unreadable data is counted, but the loop goes on, because Next may still return a
        // message along with the broken flag.
        if (broken) {
            ++counters_.droppedMalformed;
            Log("SIP dropped unreadable stream data (" +
                std::to_string(counters_.droppedMalformed) + " malformed so far)");
        }
        if (!message) {
            break;
        }
        HandleMessage(*message);
    }
}

void SipLineEngine::HandleMessage(const std::string& bytes) {
    const auto message = sip::ParseMessage(bytes);
    if (!message) {
        // Blank keep-alive datagrams are not worth a word.
        if (bytes.find_first_not_of("\r\n") != std::string::npos) {
            ++counters_.droppedMalformed;
            Log("SIP dropped a malformed message (" + std::to_string(counters_.droppedMalformed) +
                " so far)");
        }
        return;
    }
    ++counters_.received;
    if (message->isRequest) {
        HandleRequest(*message);
    } else {
        HandleResponse(*message);
    }
}

// The first live transaction that matches owns the response. The transaction decides whether an
// ACK must go out (result.send) and whether the response is news to the engine (result.passUp), so
// retransmitted responses it absorbs never reach the handlers.
void SipLineEngine::HandleResponse(const SipMessage& response) {
    const std::int64_t now = env_.clock();
    for (Tx& tx : transactions_) {
        if (tx.transaction->Terminated() || !tx.transaction->Matches(response)) {
            continue;
        }
        Log("SIP received " + ResponseText(response) + " (" + tx.transaction->Method() + ")");
        const auto result = tx.transaction->OnResponse(response, now);
        if (!result.send.empty()) {
            SendBytes(result.send, "ACK");
        }
        if (result.passUp) {
            OnTransactionResponse(tx, response);
        }
        return;
    }
    ++counters_.droppedUnmatched;
    Log("SIP dropped a response that matches nothing of ours (" +
        std::to_string(counters_.droppedUnmatched) + " so far)");
}

void SipLineEngine::OnTransactionResponse(Tx& tx, const SipMessage& response) {
    switch (tx.kind) {
    case TxKind::Register:
        OnRegisterResponse(*tx.transaction, response);
        break;
    case TxKind::Options:
        // Any answer at all shows the server is there.
        optionsInFlight_ = response.status < 200;
        OnOptionsAnswered();
        break;
    case TxKind::Invite:
        if (Call* call = FindCall(tx.callId)) {
            OnInviteResponse(*call, *tx.transaction, response);
        }
        break;
    case TxKind::Cancel:
        break;
    case TxKind::Bye:
        if (response.status >= 200) {
            if (Call* call = FindCall(tx.callId)) {
                OnByeResult(*call, tx.dialogTag, &response, tx.transaction.get());
            }
        }
        break;
    }
}

// Also reached straight from StartTransaction when a request could not be sent at all.
void SipLineEngine::OnTransactionTimeout(Tx& tx) {
    Log("SIP no answer to " + tx.transaction->Method());
    switch (tx.kind) {
    case TxKind::Register:
        OnRegisterTimeout();
        break;
    case TxKind::Options:
        // optionsFailed_ makes UpdateState report NotReachable until an answer comes.
        optionsInFlight_ = false;
        optionsFailed_ = true;
        break;
    case TxKind::Invite:
        if (Call* call = FindCall(tx.callId)) {
            // noAnswer keeps the "No answer from ..." outcome even if the user had already hung up
            // (see CheckCallOver).
            call->noAnswer = true;
            EndInvite(*call, "FAILED", "No answer from " + serverText_);
        }
        break;
    case TxKind::Cancel:
        break;
    case TxKind::Bye:
        if (Call* call = FindCall(tx.callId)) {
            OnByeResult(*call, tx.dialogTag, nullptr, nullptr);
        }
        break;
    }
}

void SipLineEngine::HandleRequest(const SipMessage& request) {
    Log("SIP received " + request.method);
    // ACKs are not answered. They only confirm answers the line never sends with a final INVITE
    // response.
    if (request.method == "ACK") {
        return; // never answered
    }
    if (request.method == "BYE") {
        // A BYE belongs to one of our calls when its Call-ID matches, its To tag is our From tag
        // and its From tag names a dialog of that call. Anything else gets 481.
        Call* call = FindCallByCallId(*request.Find("Call-ID"));
        Dialog* dialog = nullptr;
        if (call != nullptr && sip::TagOf(*request.Find("To")) == call->fromTag) {
            dialog = FindDialog(*call, sip::TagOf(*request.Find("From")));
        }
        if (dialog == nullptr) {
            Respond(request, 481, "Call/Transaction Does Not Exist");
            return;
        }
        // 200 is sent even when the dialog has already ended, so a retransmitted BYE is answered
        // again without changing the call.
        Respond(request, 200, "OK");
        if (!dialog->ended) {
            dialog->ended = true;
            // remoteHungUp is set only when the far end ends a call we have not hung up ourselves.
            // It selects "Answered; the far end hung up" and the FINISHED status.
            if (!call->hangUp) {
                call->remoteHungUp = true;
            }
            CheckCallOver(*call);
        }
        return;
    }
    if (request.method == "OPTIONS") {
        Respond(request, 200, "OK");
    } else if (request.method == "CANCEL") {
        // The line never receives INVITEs, so no incoming CANCEL can match anything.
        Respond(request, 481, "Call/Transaction Does Not Exist");
    } else if (request.method == "INVITE" || request.method == "REGISTER" ||
               request.method == "SUBSCRIBE" || request.method == "NOTIFY" ||
               request.method == "MESSAGE" || request.method == "INFO" ||
               request.method == "REFER" || request.method == "UPDATE" ||
               request.method == "PRACK" || request.method == "PUBLISH") {
        // Known SIP methods the line does not take get 405 with an Allow header. Unknown methods
        // get 501.
        Respond(request, 405, "Method Not Allowed");
    } else {
        Respond(request, 501, "Not Implemented");
    }
}

// Builds a response by copying every Via in order along with From, To, Call-ID and CSeq, as the
// matching rules for responses require. A To without a tag gets a fresh one.
void SipLineEngine::Respond(const SipMessage& request, int code, const std::string& reason) {
    SipMessage r;
    r.isRequest = false;
    r.status = code;
    r.reason = reason;
    for (const sip::SipHeader& h : request.headers) {
        if (h.name == "Via") {
            r.Add("Via", h.value);
        }
    }
    r.Add("From", *request.Find("From"));
    std::string to = *request.Find("To");
    if (sip::TagOf(to).empty()) {
        to += ";tag=" + NewToken();
    }
    r.Add("To", to);
    r.Add("Call-ID", *request.Find("Call-ID"));
    r.Add("CSeq", *request.Find("CSeq"));
    if (code == 405 || request.method == "OPTIONS") {
        r.Add("Allow", kAllow);
    }
    r.Add("Server", kUserAgent);
    SendBytes(Serialize(r), std::to_string(code) + " " + reason + " (" + request.method + ")");
}

// ---------------------------------------------------------------------------------------------
// Registration and the OPTIONS check

void SipLineEngine::StartRegistration(std::uint32_t expires) {
    // The Call-ID and From tag are made once and kept across refreshes, so the server sees one
    // continuing registration. Only the CSeq goes up with each REGISTER.
    if (regCallId_.empty()) {
        regCallId_ = NewToken() + NewToken();
        regFromTag_ = NewToken();
    }
    const std::string aor = "<" + AddressOfRecord() + ">";
    SipMessage m = NewRequest("REGISTER", "sip:" + domain_, aor + ";tag=" + regFromTag_, aor,
                              regCallId_, ++regCSeq_);
    // expires=0 on the Contact as well as in the Expires header removes this binding when the line
    // shuts down.
    m.Add("Contact", ContactValue() + (expires == 0 ? ";expires=0" : ""));
    m.Add("Expires", std::to_string(expires));
    m.Add("Allow", kAllow);
    m.Add("User-Agent", kUserAgent);
    regExpires_ = expires;
    // Each new registration starts with fresh digest state and a fresh count of 423 retries, and
    // clears the refresh time until an answer sets it.
    regAuth_ = AuthState();
    regIntervalRetries_ = 0;
    regInFlight_ = true;
    regNextAt_ = -1;
    StartTransaction(std::move(m), TxKind::Register);
}

void SipLineEngine::OnRegisterResponse(const ClientTransaction& tx, const SipMessage& response) {
    const int code = response.status;
    // Provisional answers change nothing. The transaction stays in flight until a final answer or
    // a timeout.
    if (code < 200) {
        return;
    }
    const std::int64_t now = env_.clock();
    regInFlight_ = false;
    // regExpires_ of 0 marks the un-REGISTER sent by Shutdown. It may answer one challenge, and
    // any other final answer ends it.
    if (regExpires_ == 0) {
        // The un-REGISTER at the end: done whatever the answer, unless it is a challenge.
        if (code == 401 || code == 407) {
            SipMessage again = tx.Request();
            if (AnswerChallenge(response, again, regAuth_) == ChallengeResult::Answered) {
                SetCSeq(again, ++regCSeq_);
                regInFlight_ = true;
                StartTransaction(std::move(again), TxKind::Register);
                return;
            }
        }
        registered_ = false;
        unregistered_ = true;
        return;
    }
    if (code < 300) {
        // The time granted: our Contact's expires, else the Expires header, else what we asked.
        std::uint32_t granted = regExpires_;
        if (const std::string* expires = response.Find("Expires")) {
            granted = sip::ParseSmallNumber(*expires).value_or(granted);
        }
        const std::string ours = "sip:" + account_.user + "@" + local_;
        for (const std::string& contact : response.All("Contact")) {
            const auto parsed = sip::ParseNameAddr(contact);
            if (parsed && parsed->uri.rfind(ours, 0) == 0) {
                if (const auto e = sip::FindParam(parsed->params, "expires")) {
                    granted = sip::ParseSmallNumber(*e).value_or(granted);
                }
            }
        }
        // A grant of 0 s means no registration, so it is handled like a failure and retried after
        // 30 s.
        if (granted == 0) {
            registered_ = false;
            regFailed_ = true;
            regNextAt_ = now + kRegisterRetryMs;
            return;
        }
        registered_ = true;
        regFailed_ = false;
        regAuthFailed_ = false;
        // Refreshed at half the time granted, so a lost refresh can still be retried.
        regNextAt_ = now + std::max<std::int64_t>(1000, std::int64_t{granted} * 500);
        Log("SIP registered for " + std::to_string(granted) + " s");
        return;
    }
    if (code == 401 || code == 407) {
        SipMessage again = tx.Request();
        // A challenge answered is sent again with the next CSeq. Refused credentials wait five
        // minutes. A challenge that cannot be answered falls through to the generic failure at the
        // end.
        switch (AnswerChallenge(response, again, regAuth_)) {
        case ChallengeResult::Answered:
            SetCSeq(again, ++regCSeq_);
            regInFlight_ = true;
            StartTransaction(std::move(again), TxKind::Register);
            return;
        case ChallengeResult::WrongCredentials:
            registered_ = false;
            regAuthFailed_ = true;
            regNextAt_ = now + kAuthRetryMs;
            Log("SIP registration refused: wrong user name or password");
            return;
        case ChallengeResult::CannotAnswer:
            break;
        }
    } else if (code == 423 && ++regIntervalRetries_ <= 2) {
        // Interval too brief: ask again with the server's minimum.
        const std::string* minimum = response.Find("Min-Expires");
        // At most two retries per registration, and only when Min-Expires is larger than the
        // current value. For example, asking 600 and getting 423 with Min-Expires 1200 resends
        // with Expires 1200. Otherwise it falls through to the generic failure.
        const auto seconds = minimum != nullptr ? sip::ParseSmallNumber(*minimum) : std::nullopt;
        if (seconds && *seconds > regExpires_) {
            SipMessage again = tx.Request();
            SetCSeq(again, ++regCSeq_);
            again.Set("Expires", std::to_string(*seconds));
            regExpires_ = *seconds;
            regInFlight_ = true;
            StartTransaction(std::move(again), TxKind::Register);
            return;
        }
    } else if (code == 403 || code == 404) {
        // The account itself is refused: forbidden, or no such user.
        registered_ = false;
        regAuthFailed_ = true;
        regNextAt_ = now + kAuthRetryMs;
        Log("SIP registration refused: " + ResponseText(response));
        return;
    }
    registered_ = false;
    regFailed_ = true;
    regNextAt_ = now + kRegisterRetryMs;
    Log("SIP registration failed: " + ResponseText(response));
}

// A lost un-REGISTER still counts as done, so shutdown is not held up by it.
void SipLineEngine::OnRegisterTimeout() {
    regInFlight_ = false;
    registered_ = false;
    if (regExpires_ == 0) {
        unregistered_ = true;
        return;
    }
    regFailed_ = true;
    regNextAt_ = env_.clock() + kRegisterRetryMs;
}

void SipLineEngine::SendOptions() {
    const std::string aor = "<" + AddressOfRecord() + ">";
    // Each probe is a new out-of-dialog request with its own Call-ID, tag and CSeq 1. The next
    // probe is due 30 s after this send, but OnTimer sends it only once this one has ended.
    SipMessage m = NewRequest("OPTIONS", "sip:" + domain_, aor + ";tag=" + NewToken(),
                              "<sip:" + domain_ + ">", NewToken() + NewToken(), 1);
    m.Add("Accept", "application/sdp");
    m.Add("User-Agent", kUserAgent);
    optionsInFlight_ = true;
    optionsNextAt_ = env_.clock() + kOptionsIntervalMs;
    StartTransaction(std::move(m), TxKind::Options);
}

void SipLineEngine::OnOptionsAnswered() {
    // The answer time drives both UpdateState's Ready state and the staleness deadline in
    // NextDeadline.
    optionsAnsweredAt_ = env_.clock();
    optionsFailed_ = false;
}

// ---------------------------------------------------------------------------------------------
// Calls
//
// How SIP maps to the Skype words the program reads:
//
//   what happens                                   notification          outcome text
//   ---------------------------------------------  --------------------  -----------------------
//   CALL accepted, INVITE sent (or waiting for     CALL n STATUS ROUTING
//     the network)
//   100 Trying, 181, 182, other 1xx                nothing
//   180 Ringing                                    STATUS RINGING
//   183 Session Progress                           STATUS EARLYMEDIA
//   2xx (ACK sent at once)                         STATUS INPROGRESS
//   401/407, answered once with digest             nothing (new INVITE, CSeq + 1)
//   401/407 again, nonce not stale                 STATUS FAILED         Wrong user name or
//                                                                        password
//   486 Busy Here, 600 Busy Everywhere             STATUS BUSY           Busy
//   403 Forbidden, 603 Decline                     STATUS REFUSED        Rejected by the
//                                                                        server: 403 Forbidden
//   any other final response                       STATUS FAILED         Rejected by the
//                                                                        server: <code> <reason>
//   Timer B (no answer to the INVITE)              STATUS FAILED         No answer from <server>
//   transport or name lookup error                 STATUS FAILED         Could not reach ...
//   SET CALL n STATUS FINISHED before any 1xx      nothing yet: CANCEL once a 1xx comes;
//                                                  the call ends with Timer B or the final
//   ... after a 1xx, before the final              CANCEL (INVITE's branch and CSeq number)
//   ... once answered                              BYE (CSeq + 1)
//   the call is over after our hang-up             STATUS FINISHED       Rang for N s and hung
//     (487, 2xx crossing the CANCEL then BYE,                            up / Answered and hung
//     BYE answered 2xx/481/408/other or no answer,                       up / Hung up before it
//     no final 32 s after the CANCEL)                                    rang
//   BYE from the far end (answered 200)            STATUS FINISHED       Answered; the far end
//                                                                        hung up
//   another 2xx (a fork, or after our hang-up)     nothing: ACK, then BYE
//   SET CALL n STATUS FINISHED on an ended call    CALL n STATUS <its last status>
//   no answer nor end 3 minutes after the INVITE   as a hang-up of ours (CANCEL)
//
// After our hang-up every ending reads FINISHED: that is what the program waits for.

void SipLineEngine::PlaceCall(const std::string& target) {
    // The target must be exactly one dialable word. A missing word gives ERROR 10, and a bad or
    // extra word gives ERROR 9. Ids come from a counter and are never reused.
    std::string rest = target;
    const std::string number = Word(rest);
    if (number.empty()) {
        Notify(kNoTarget);
        return;
    }
    if (!IsDialable(number) || !rest.empty()) {
        Notify(kBadValue);
        return;
    }
    const std::int32_t id = nextCallId_++;
    Call& call = calls_[id];
    call.id = id;
    call.number = number;
    call.uri = "sip:" + UserPart(number) + "@" + domain_;
    call.callId = NewToken() + NewToken();
    call.fromTag = NewToken();
    // ROUTING is reported before any failure, so a call that cannot start reads ROUTING and then
    // FAILED.
    ReportStatus(call, "ROUTING");
    if (!configured_) {
        call.started = true;
        EndInvite(call, "FAILED", "The SIP account is not set up");
    } else if (!networkError_.empty()) {
        call.started = true;
        EndInvite(call, "FAILED", "Could not reach " + serverText_ + ": " + networkError_);
    } else if (networkUp_ && !shuttingDown_) {
        StartInvite(call);
    }
    // Old call records go, oldest first, once over.
    while (calls_.size() > kCallsKept) {
        auto oldest = std::find_if(calls_.begin(), calls_.end(),
                                   [](const auto& entry) { return entry.second.over; });
        if (oldest == calls_.end()) {
            break;
        }
        calls_.erase(oldest);
    }
}

void SipLineEngine::StartInvite(Call& call) {
    call.started = true;
    call.cseq = 1;
    // The setup limit is counted from this INVITE. OnTimer hangs the call up if it is still
    // unanswered at that time.
    call.setupDeadline = env_.clock() + kCallSetupLimitMs;
    SipMessage m = NewRequest("INVITE", call.uri, "<" + AddressOfRecord() + ">;tag=" + call.fromTag,
                              "<" + call.uri + ">", call.callId, call.cseq);
    m.Add("Contact", ContactValue());
    m.Add("Allow", kAllow);
    m.Add("User-Agent", kUserAgent);
    m.Add("Content-Type", "application/sdp");
    m.body = SdpOffer(local_, env_.random());
    // m is passed by copy, and the request actually stored is the transaction's, with its real
    // Via.
    StartTransaction(m, TxKind::Invite, call.id);
    // The INVITE as sent (with its Via), for a CANCEL.
    if (!call.over) {
        // The CANCEL must reuse this exact Via branch. The call can already be over here if the
        // send failed, and over calls keep no INVITE.
        call.invite = transactions_.back().transaction->Request();
    }
}

void SipLineEngine::OnInviteResponse(Call& call, const ClientTransaction& tx,
                                     const SipMessage& response) {
    const int code = response.status;
    const auto cseq = sip::ParseCSeq(*response.Find("CSeq"));
    // A missing or older CSeq means a response to the INVITE sent before authentication. Only its
    // 2xx still matters, because it creates a dialog that then has to be ended with a BYE.
    if (!cseq || cseq->number != call.cseq) {
        // An earlier INVITE of this call (before authentication): only a 2xx still matters.
        if (code >= 200 && code < 300) {
            OnInvite2xx(call, response);
        }
        return;
    }
    if (code < 200) {
        // Any provisional, 100 Trying included, allows a CANCEL (RFC 3261 section 9.1).
        if (!call.provisional) {
            call.provisional = true;
            if (call.hangUp && !call.cancelSent) {
                SendCancel(call);
            }
        }
        // Only 180 and 183 are reported, and only while the call is live and not being hung up.
        // ringingSince keeps the first of them for the "Rang for N s" outcome.
        if (call.hangUp || call.over || (code != 180 && code != 183)) {
            return;
        }
        if (call.ringingSince < 0) {
            call.ringingSince = env_.clock();
        }
        ReportStatus(call, code == 180 ? "RINGING" : "EARLYMEDIA");
        return;
    }
    // Any non-challenge final to a call that sent credentials shows they were accepted, so an
    // earlier call's authentication failure no longer marks the line AuthFailed.
    if (call.auth.usedCredentials && code != 401 && code != 407) {
        callAuthFailed_ = false;
    }
    if (code < 300) {
        call.inviteFinal = true;
        OnInvite2xx(call, response);
        CheckCallOver(call);
        return;
    }
    // A non-2xx final: the transaction has sent its ACK.
    if ((code == 401 || code == 407) && !call.hangUp && call.invite) {
        SipMessage again = tx.Request();
        switch (AnswerChallenge(response, again, call.auth)) {
        case ChallengeResult::Answered:
            SetCSeq(again, ++call.cseq);
            call.provisional = false;
            StartTransaction(std::move(again), TxKind::Invite, call.id);
            if (!call.over) {
                call.invite = transactions_.back().transaction->Request();
            }
            return;
        case ChallengeResult::WrongCredentials:
            callAuthFailed_ = true;
            EndInvite(call, "FAILED", "Wrong user name or password");
            return;
        case ChallengeResult::CannotAnswer:
            break;
        }
    }
    if (code == 486 || code == 600) {
        EndInvite(call, "BUSY", "Busy");
    } else if (code == 403 || code == 603) {
        EndInvite(call, "REFUSED", "Rejected by the server: " + ResponseText(response));
    } else {
        EndInvite(call, "FAILED", "Rejected by the server: " + ResponseText(response));
    }
}

// Dialogs are told apart by the To tag of the 2xx. A second 2xx with a known tag is a
// retransmission, and the saved ACK bytes are sent again.
void SipLineEngine::OnInvite2xx(Call& call, const SipMessage& response) {
    const std::string toValue = *response.Find("To");
    const std::string tag = sip::TagOf(toValue);
    if (Dialog* known = FindDialog(call, tag)) {
        // A retransmitted 2xx: our ACK was lost.
        if (!known->ackBytes.empty()) {
            SendBytes(known->ackBytes, "ACK");
        }
        return;
    }
    Dialog d;
    d.remoteTag = tag;
    d.remoteTarget = call.uri;
    const std::vector<std::string> contacts = response.All("Contact");
    // The remote target is the first Contact's URI, or the dialled URI when the answer has no
    // usable Contact.
    if (!contacts.empty()) {
        if (const auto parsed = sip::ParseNameAddr(contacts.front())) {
            d.remoteTarget = parsed->uri;
        }
    }
    // The route set: Record-Route in reverse order (RFC 3261 section 12.1.2).
    std::vector<std::string> recordRoute = response.All("Record-Route");
    d.routeSet.assign(recordRoute.rbegin(), recordRoute.rend());
    // The ACK carries the INVITE's CSeq number taken from the 2xx, and later BYEs count up from
    // it.
    d.localCSeq = sip::ParseCSeq(*response.Find("CSeq"))->number;
    d.toValue = toValue;

    // The ACK of a 2xx is a transaction of its own, to the remote target with the route set.
    SipMessage ack =
        NewRequest("ACK", DialogRequestUri(d), "<" + AddressOfRecord() + ">;tag=" + call.fromTag,
                   toValue, call.callId, d.localCSeq);
    // The ACK is not a client transaction: it gets its own branch here and its bytes are kept in
    // the dialog for retransmitted 2xx answers.
    ack.Set("Via", ViaValue(account_.tcp, local_, NewBranch()));
    AddDialogRoutes(d, ack);
    // The same credentials as the INVITE (RFC 3261 section 13.2.2.4).
    if (call.invite) {
        for (const char* name : {"Authorization", "Proxy-Authorization"}) {
            if (const std::string* credentials = call.invite->Find(name)) {
                ack.Add(name, *credentials);
            }
        }
    }
    d.ackBytes = Serialize(ack);
    SendBytes(d.ackBytes, "ACK");
    call.dialogs.push_back(std::move(d));
    Dialog& dialog = call.dialogs.back();
    // Only the first answer to a live call that is not being hung up counts as the call being
    // answered. A 2xx that crossed our CANCEL, or a second fork, is acknowledged and then ended at
    // once with a BYE.
    if (!call.answered && !call.hangUp && !call.over) {
        call.answered = true;
        ReportStatus(call, "INPROGRESS");
    } else {
        // A 2xx that crossed our CANCEL, or a second fork answering.
        SendBye(call, dialog);
    }
}

// The CANCEL copies the stored INVITE's Via, Request-URI, Route headers, From, To, Call-ID and
// CSeq number, with CANCEL as the method. The server matches it to the INVITE through these.
void SipLineEngine::SendCancel(Call& call) {
    if (!call.invite) {
        return;
    }
    const SipMessage& invite = *call.invite;
    SipMessage cancel;
    cancel.isRequest = true;
    cancel.method = "CANCEL";
    cancel.uri = invite.uri;
    cancel.Add("Via", *invite.Find("Via")); // the INVITE's branch
    cancel.Add("Max-Forwards", "70");
    for (const sip::SipHeader& h : invite.headers) {
        if (h.name == "Route") {
            cancel.Add("Route", h.value);
        }
    }
    cancel.Add("From", *invite.Find("From"));
    cancel.Add("To", *invite.Find("To"));
    cancel.Add("Call-ID", *invite.Find("Call-ID"));
    cancel.Add("CSeq", std::to_string(call.cseq) + " CANCEL");
    cancel.Add("User-Agent", kUserAgent);
    call.cancelSent = true;
    // If no final response to the INVITE has come by this deadline, OnTimer ends the call as "No
    // answer".
    call.cancelDeadline = env_.clock() + sip::kTimerB;
    // Not through StartTransaction: it must keep the INVITE's Via.
    Tx tx;
    tx.transaction =
        std::make_unique<ClientTransaction>(std::move(cancel), account_.tcp, env_.clock());
    tx.kind = TxKind::Cancel;
    tx.callId = call.id;
    transactions_.push_back(std::move(tx));
    SendBytes(transactions_.back().transaction->Bytes(), "CANCEL");
}

// byeSent is set first so HangUp never sends a second BYE on the same dialog. The CSeq is one
// above the dialog's last local number.
void SipLineEngine::SendBye(Call& call, Dialog& dialog) {
    dialog.byeSent = true;
    SipMessage bye = NewRequest("BYE", DialogRequestUri(dialog),
                                "<" + AddressOfRecord() + ">;tag=" + call.fromTag, dialog.toValue,
                                call.callId, ++dialog.localCSeq);
    AddDialogRoutes(dialog, bye);
    bye.Add("User-Agent", kUserAgent);
    // The remote tag travels with the transaction so its result can find the dialog again.
    StartTransaction(std::move(bye), TxKind::Bye, call.id, dialog.remoteTag);
}

// A timeout arrives with both pointers null. A challenge is answered once per dialog through
// byeAuth, and the BYE is sent again with the next CSeq.
void SipLineEngine::OnByeResult(Call& call, const std::string& tag, const SipMessage* response,
                                const ClientTransaction* tx) {
    Dialog* dialog = FindDialog(call, tag);
    if (dialog == nullptr || dialog->ended) {
        return;
    }
    if (response != nullptr && tx != nullptr &&
        (response->status == 401 || response->status == 407)) {
        SipMessage again = tx->Request();
        if (AnswerChallenge(*response, again, dialog->byeAuth) == ChallengeResult::Answered) {
            SetCSeq(again, ++dialog->localCSeq);
            StartTransaction(std::move(again), TxKind::Bye, call.id, tag);
            return;
        }
    }
    // 2xx, 481, 408, no answer, or anything else: there is nothing more we can do.
    dialog->ended = true;
    CheckCallOver(call);
}

// Safe to call again, and it does nothing on an over call. The action depends on how far the call
// got: unstarted calls end without any SIP; a pending INVITE is cancelled if a provisional has
// arrived, or else waits for OnInviteResponse to cancel on the first one; answered calls get a BYE
// on each live dialog.
void SipLineEngine::HangUp(Call& call) {
    if (call.hangUp || call.over) {
        return;
    }
    call.hangUp = true;
    // hangUpAt ends the ringing time reported by CheckCallOver.
    call.hangUpAt = env_.clock();
    if (!call.started) {
        call.started = true;
        call.inviteFinal = true;
    } else if (!call.inviteFinal) {
        // No CANCEL before a provisional response (RFC 3261 section 9.1).
        if (call.provisional && !call.cancelSent) {
            SendCancel(call);
        }
    } else {
        for (Dialog& d : call.dialogs) {
            if (!d.ended && !d.byeSent) {
                SendBye(call, d);
            }
        }
    }
    CheckCallOver(call);
}

// Marks the INVITE side finished. Only the first outcome text is kept, so a later failure cannot
// overwrite why the call really ended.
void SipLineEngine::EndInvite(Call& call, const std::string& status, const std::string& outcome) {
    call.inviteFinal = true;
    call.failStatus = status;
    if (call.outcome.empty()) {
        call.outcome = outcome;
    }
    // Other INVITE transactions of the call are abandoned. Completed ones are kept so they can
    // still absorb retransmitted finals.
    for (Tx& tx : transactions_) {
        if (tx.kind == TxKind::Invite && tx.callId == call.id &&
            tx.transaction->GetState() != ClientTransaction::State::Completed) {
            tx.transaction->Abandon();
        }
    }
    CheckCallOver(call);
}

// A call is over only once its INVITE has a final result and every dialog has ended. It is
// reported once, and the stored INVITE is released so no CANCEL can follow.
void SipLineEngine::CheckCallOver(Call& call) {
    if (call.over || !call.inviteFinal) {
        return;
    }
    for (const Dialog& d : call.dialogs) {
        if (!d.ended) {
            return;
        }
    }
    call.over = true;
    call.invite.reset();
    std::string outcome = call.outcome;
    if (call.hangUp) {
        if (call.answered) {
            outcome = "Answered and hung up";
        } else if (call.ringingSince >= 0) {
            // For example: ringing began at 5000 ms and the user hung up at 12400 ms, so ms is
            // 7400 and (7400+500)/1000 gives "Rang for 7 s and hung up". The max guards against a
            // negative span.
            const std::int64_t ms = std::max<std::int64_t>(0, call.hangUpAt - call.ringingSince);
            outcome = "Rang for " + std::to_string((ms + 500) / 1000) + " s and hung up";
        } else if (!call.noAnswer) {
            outcome = "Hung up before it rang";
        }
    } else if (call.answered) {
        outcome = call.remoteHungUp ? "Answered; the far end hung up" : "Answered";
    }
    // FINISHED covers every call the user hung up, every answered call and every call the far end
    // ended. Others report the failStatus given to EndInvite, such as BUSY or REFUSED.
    const bool finished = call.hangUp || call.answered || call.remoteHungUp;
    ReportStatus(call, finished ? "FINISHED" : call.failStatus);
    lastOutcome_ = outcome;
    pendingOutcomes_.push_back(outcome);
    Log("SIP call " + std::to_string(call.id) + " over: " + outcome);
}

void SipLineEngine::ReportStatus(Call& call, const std::string& status) {
    // The same status is never notified twice in a row.
    if (call.status == status) {
        return;
    }
    call.status = status;
    Notify("CALL " + std::to_string(call.id) + " STATUS " + status);
}

SipLineEngine::Call* SipLineEngine::FindCall(std::int32_t id) {
    const auto found = calls_.find(id);
    return found == calls_.end() ? nullptr : &found->second;
}

// A linear search. Only calls still kept in calls_ can match an incoming BYE.
SipLineEngine::Call* SipLineEngine::FindCallByCallId(const std::string& callId) {
    for (auto& [id, call] : calls_) {
        if (call.callId == callId) {
            return &call;
        }
    }
    return nullptr;
}

SipLineEngine::Dialog* SipLineEngine::FindDialog(Call& call, const std::string& tag) {
    for (Dialog& d : call.dialogs) {
        if (d.remoteTag == tag) {
            return &d;
        }
    }
    return nullptr;
}

namespace {
// A route that does not parse counts as loose, so it is passed on as a Route header unchanged. The
// lr parameter is looked for only after the first ';' inside the URI. For example "<sip:p;lr>" is
// loose and "<sip:p>" is strict.
bool IsLooseRoute(const std::string& route) {
    const auto parsed = sip::ParseNameAddr(route);
    if (!parsed) {
        return true;
    }
    // The lr parameter sits inside the URI, before its end.
    const std::size_t semi = parsed->uri.find(';');
    return semi != std::string::npos &&
           sip::FindParam(std::string_view(parsed->uri).substr(semi), "lr").has_value();
}
} // namespace

// With a strict first router its URI becomes the Request-URI. Otherwise the request goes to the
// dialog's remote target.
std::string SipLineEngine::DialogRequestUri(const Dialog& d) const {
    if (!d.routeSet.empty() && !IsLooseRoute(d.routeSet.front())) {
        // A strict router: the first route becomes the Request-URI.
        const auto parsed = sip::ParseNameAddr(d.routeSet.front());
        return parsed ? parsed->uri : d.remoteTarget;
    }
    return d.remoteTarget;
}

// Loose routing sends every route as a Route header. Strict routing sends the remaining routes
// followed by the remote target, because the first route has taken the Request-URI.
void SipLineEngine::AddDialogRoutes(const Dialog& d, SipMessage& request) const {
    if (d.routeSet.empty()) {
        return;
    }
    if (IsLooseRoute(d.routeSet.front())) {
        for (const std::string& route : d.routeSet) {
            request.Add("Route", route);
        }
        return;
    }
    for (std::size_t i = 1; i < d.routeSet.size(); ++i) {
        request.Add("Route", d.routeSet[i]);
    }
    request.Add("Route", "<" + d.remoteTarget + ">");
}

// ---------------------------------------------------------------------------------------------
// Timers

void SipLineEngine::OnTimer() {
    // Transactions are stepped first so their retransmissions and timeouts are handled before the
    // engine decides whether to refresh, probe or end calls on this tick.
    EntryGuard guard(*this);
    const std::int64_t now = env_.clock();
    for (Tx& tx : transactions_) {
        if (tx.transaction->Terminated()) {
            continue;
        }
        const auto result = tx.transaction->OnTimer(now);
        if (!result.send.empty()) {
            ++counters_.retransmissions;
            SendBytes(result.send, tx.transaction->Method() + " again");
        }
        if (result.timedOut) {
            OnTransactionTimeout(tx);
        }
    }
    if (networkUp_ && !shuttingDown_) {
        // regNextAt_ is -1 while a REGISTER is in flight, so a refresh starts only once the
        // previous one has ended and its time has come.
        if (account_.registerWithServer && !regInFlight_ && regNextAt_ >= 0 && now >= regNextAt_) {
            StartRegistration(kRegisterExpiresS);
        }
        if (!account_.registerWithServer && !optionsInFlight_ && optionsNextAt_ >= 0 &&
            now >= optionsNextAt_) {
            SendOptions();
        }
    }
    for (auto& [id, call] : calls_) {
        if (call.over || call.inviteFinal) {
            continue;
        }
        // The CANCEL deadline wins over the setup limit. A call past its setup limit is hung up
        // like a user hang-up, which CANCELs at once or after the first provisional.
        if (call.cancelDeadline >= 0 && now >= call.cancelDeadline) {
            // No final response 32 s after the CANCEL: the INVITE is given up.
            call.noAnswer = true;
            EndInvite(call, "FAILED", "No answer from " + serverText_);
        } else if (call.setupDeadline >= 0 && now >= call.setupDeadline && !call.hangUp) {
            HangUp(call);
        }
    }
}

// Gives the earliest moment OnTimer has work to do. Deadlines of -1 are ignored by Earliest, and
// nullopt means no deadline.
std::optional<std::int64_t> SipLineEngine::NextDeadline() const {
    std::optional<std::int64_t> next;
    for (const Tx& tx : transactions_) {
        if (const auto d = tx.transaction->NextDeadline()) {
            next = Earliest(next, *d);
        }
    }
    if (networkUp_ && !shuttingDown_) {
        if (account_.registerWithServer && !regInFlight_) {
            next = Earliest(next, regNextAt_);
        }
        if (!account_.registerWithServer) {
            if (!optionsInFlight_) {
                next = Earliest(next, optionsNextAt_);
            }
            // Also wakes the line when the last OPTIONS answer stops counting, so the Flush after
            // that OnTimer moves the state to NotReachable on time. For example, an answer at
            // 10000 ms is stale at 70000 ms. Moments already past are left out.
            if (optionsAnsweredAt_ >= 0) {
                const std::int64_t staleAt = optionsAnsweredAt_ + kOptionsFreshMs;
                if (staleAt >= env_.clock()) {
                    next = Earliest(next, staleAt);
                }
            }
        }
    }
    for (const auto& [id, call] : calls_) {
        if (call.over || call.inviteFinal) {
            continue;
        }
        // Calls past their final or already over have no deadlines. The setup limit counts only
        // until the user hangs up.
        next = Earliest(next, call.cancelDeadline);
        if (!call.hangUp) {
            next = Earliest(next, call.setupDeadline);
        }
    }
    return next;
}

// ---------------------------------------------------------------------------------------------
// Commands

void SipLineEngine::HandleCommand(const std::string& text) {
    EntryGuard guard(*this);
    // The state is refreshed first so PING answers according to the current state. During shutdown
    // every command is ignored silently.
    UpdateState();
    if (shuttingDown_) {
        return;
    }
    std::string rest = text;
    const std::string word = Word(rest);
    if (word == "NAME") {
        Notify(rest.empty() ? kBadValue : "OK");
    } else if (word == "PROTOCOL") {
        const auto asked = ParseId(Word(rest));
        // A missing or invalid version counts as 1, and larger ones are capped. "PROTOCOL 8"
        // answers "PROTOCOL 4" and "PROTOCOL 0" answers "PROTOCOL 1".
        const std::int32_t number = std::clamp(asked.value_or(1), 1, kLineProtocol);
        Notify("PROTOCOL " + std::to_string(number));
    } else if (word == "PING") {
        // Silence while the line is not ready: the program then reads it as not responding.
        if (state_ == SipLineState::Ready) {
            Notify("PONG");
        }
    } else if (word == "SET") {
        CommandSet(rest);
    } else if (word == "GET") {
        CommandGet(rest);
    } else if (word == "CALL") {
        PlaceCall(rest);
    } else if (!word.empty()) {
        Notify(kUnknownCommand);
    }
}

// Takes only "SET SILENT_MODE ON|OFF" and "SET CALL n STATUS FINISHED". Errors are reported in
// order: unknown object, bad call id, unknown property, bad value.
void SipLineEngine::CommandSet(std::string rest) {
    const std::string object = Word(rest);
    if (object == "SILENT_MODE") {
        // A phone line has no sounds of its own to silence; the answer is Skype's.
        const std::string value = Word(rest);
        Notify(value == "ON" || value == "OFF" ? "SILENT_MODE " + value : kBadValue);
        return;
    }
    if (object != "CALL") {
        Notify(kUnknownCommand);
        return;
    }
    const auto id = ParseId(Word(rest));
    Call* call = id ? FindCall(*id) : nullptr;
    if (call == nullptr) {
        Notify(kBadCallId);
        return;
    }
    const std::string property = Word(rest);
    const std::string value = Word(rest);
    if (property != "STATUS") {
        Notify(kBadProperty);
    } else if (value != "FINISHED") {
        Notify(kBadValue);
    } else if (call->over) {
        // Hanging up an ended call just repeats its last status, so the caller still gets an
        // answer.
        Notify("CALL " + std::to_string(call->id) + " STATUS " + call->status);
    } else {
        HangUp(*call);
    }
}

// Only "GET CALL n PARTNER_HANDLE" and "GET CALL n STATUS" are taken. The handle is the number
// exactly as the user typed it, separators included.
void SipLineEngine::CommandGet(std::string rest) {
    if (Word(rest) != "CALL") {
        Notify(kUnknownCommand);
        return;
    }
    const auto id = ParseId(Word(rest));
    const Call* call = id ? FindCall(*id) : nullptr;
    if (call == nullptr) {
        Notify(kBadCallId);
        return;
    }
    const std::string property = Word(rest);
    const std::string prefix = "CALL " + std::to_string(call->id) + " ";
    if (property == "PARTNER_HANDLE") {
        Notify(prefix + "PARTNER_HANDLE " + call->number);
    } else if (property == "STATUS") {
        Notify(prefix + "STATUS " + call->status);
    } else {
        Notify(kBadProperty);
    }
}

// ---------------------------------------------------------------------------------------------
// Status and shutdown

bool SipLineEngine::CallsActive() const {
    // Any call not yet over counts as active, including one still waiting for the network.
    return std::any_of(calls_.begin(), calls_.end(),
                       [](const auto& entry) { return !entry.second.over; });
}

// Runs once. Every call is hung up, and over ones return early inside HangUp. The line
// un-registers only when it registers, the network is up and it is registered or registering. Any
// REGISTER still running is abandoned before one with expires 0 is sent.
void SipLineEngine::Shutdown() {
    EntryGuard guard(*this);
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    for (auto& [id, call] : calls_) {
        HangUp(call);
    }
    if (account_.registerWithServer && networkUp_ && (registered_ || regInFlight_)) {
        for (Tx& tx : transactions_) {
            if (tx.kind == TxKind::Register) {
                tx.transaction->Abandon();
            }
        }
        StartRegistration(0);
    } else {
        unregistered_ = true;
    }
}

// A lost network counts as done: no un-REGISTER could be sent, and OnNetworkError has already
// ended every call.
bool SipLineEngine::ShutdownDone() const {
    return shuttingDown_ && !CallsActive() && (unregistered_ || !networkUp_);
}

// The checks are in priority order: configuration, network error, network not up, any
// authentication failure, then registration or OPTIONS health. Without registration the line is
// Ready while the last OPTIONS answer is under 60 s old, NotReachable after a failed probe or once
// the answer is older, and Connecting before the first result.
void SipLineEngine::UpdateState() {
    SipLineState next = SipLineState::Connecting;
    const std::int64_t now = env_.clock();
    if (!configured_) {
        next = SipLineState::NotConfigured;
    } else if (!networkError_.empty()) {
        next = SipLineState::NotReachable;
    } else if (!networkUp_) {
        next = SipLineState::Connecting;
    } else if (regAuthFailed_ || callAuthFailed_) {
        next = SipLineState::AuthFailed;
    } else if (account_.registerWithServer) {
        next = registered_  ? SipLineState::Ready
               : regFailed_ ? SipLineState::NotReachable
                            : SipLineState::Connecting;
    } else if (optionsAnsweredAt_ >= 0 && now - optionsAnsweredAt_ < kOptionsFreshMs) {
        next = SipLineState::Ready;
    } else if (optionsFailed_ || optionsAnsweredAt_ >= 0) {
        next = SipLineState::NotReachable;
    }
    // The owner hears only real changes, through stateChanged_ and the next Flush.
    if (next != state_) {
        state_ = next;
        stateChanged_ = true;
        Log(std::string("SIP line ") + SipLineStateText(next));
    }
}

// Notes are only queued. The owner receives them in Flush, after the current entry point has
// finished.
void SipLineEngine::Notify(const std::string& text) {
    pendingNotes_.push_back(text);
}

void SipLineEngine::Log(const std::string& line) {
    if (env_.log) {
        env_.log(line);
    }
}

// Runs only when the outermost EntryGuard ends. Terminated transactions are removed here, not
// while responses or timers are handled, so Tx references stay valid while handlers add new
// transactions.
void SipLineEngine::Flush() {
    UpdateState();
    transactions_.remove_if([](const Tx& tx) { return tx.transaction->Terminated(); });
    // Handlers may call back into the line; each round hands out what is pending now.
    ++depth_;
    while (stateChanged_ || !pendingNotes_.empty() || !pendingOutcomes_.empty()) {
        const bool changed = std::exchange(stateChanged_, false);
        std::vector<std::string> notes = std::exchange(pendingNotes_, {});
        std::vector<std::string> outcomes = std::exchange(pendingOutcomes_, {});
        if (changed && owner_.onStateChanged) {
            // Each handler is copied before it runs, so a handler that replaces the owner's
            // callback does not destroy the one that is running.
            auto handler = owner_.onStateChanged;
            handler(state_);
        }
        for (const std::string& note : notes) {
            if (owner_.onNotify) {
                auto handler = owner_.onNotify;
                handler(note);
            }
        }
        for (const std::string& outcome : outcomes) {
            if (owner_.onCallOutcome) {
                auto handler = owner_.onCallOutcome;
                handler(outcome);
            }
        }
    }
    --depth_;
}

} // namespace didud
