/*
 * Runs a SIP line over a transport its owner supplies. Requests built by the registration, the
 * OPTIONS probe and the calls become client transactions held in transactions_. Incoming bytes are
 * framed (one per datagram, or through a stream reader), parsed once, and either matched to a
 * transaction or answered as requests. OnTimer drives retransmissions, refreshes, keep-alives and
 * call guards. Every public entry takes an EntryGuard; when the outermost one ends, Flush drops
 * finished transactions and calls, then hands out the state changes, call events and outcomes
 * queued meanwhile, so handlers may call back into the line.
 */
#include "sip/sip_line.h"

#include "sip/sip_address.h"
#include "sip/sip_incoming.h"
#include "sip/sip_nat.h"
#include "sip/sip_printable.h"
#include "sip/sip_response_text.h"
#include "sip/sip_udp_size.h"

#include <algorithm>
#include <utility>

namespace didud {

using sip::Call;
using sip::ClientTransaction;
using sip::SipMessage;

namespace {

// Without registration, a call refused for our credentials keeps the line "authentication
// failed" this long; then the next alert may try again (a provider may lock an account that
// is tried too often).
constexpr std::int64_t kCallAuthFailedMs = 300000;
// A server that names another address of ours in every answer is not followed for ever.
constexpr int kMaxSeenElsewhereInARow = 2;
// The same wording serves the next-server request, the keep-alive reconnect and StateReason when
// an OPTIONS went unanswered.
constexpr const char* kNoAnswer = "no answer from the server";

// Empty when the server text does not parse; the constructor then leaves the line not configured.
std::string DomainOf(const SipAccount& account) {
    const auto server = sip::ParseServerAddress(account.server);
    return server ? sip::UriHostPort(*server) : std::string();
}

} // namespace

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
    // Reached only for a value outside the enumerators.
    return "";
}

// Counts nested entries into the line; only the guard that takes depth_ back to zero flushes.
// Flush raises depth_ itself, so a handler that re-enters does not flush recursively, and what it
// queues is handed out by the next round of the same loop.
struct SipLine::EntryGuard {
    explicit EntryGuard(SipLine& l) : line(l) { ++line.depth_; }
    ~EntryGuard() {
        if (--line.depth_ == 0) {
            line.Flush();
        }
    }
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;
    SipLine& line;
};

// Members are built in declaration order, so factory_ exists before credentials_ and
// registration_, which are handed it.
SipLine::SipLine(SipAccount account, SipLineEnvironment environment)
    : account_(std::move(account)), env_(std::move(environment)),
      factory_(account_, DomainOf(account_), env_.random),
      credentials_{AuthNameOf(account_), account_.password, env_.digestHash,
                   [this] { return factory_.NewToken(); }},
      registration_(factory_, credentials_, [this](const std::string& line) { Log(line); }),
      probe_(factory_), keepAlive_(IsStream(account_.transport)) {
    const auto server = sip::ParseServerAddress(account_.server);
    // A line counts as configured only if the account is complete and its server parses.
    configured_ = IsConfigured(account_) && server.has_value();
    if (server) {
        // Until the network is up, the user sees the configured server with the transport's
        // default port; OnNetworkUp replaces this with the actual address.
        serverText_ = sip::EndpointText(*server, DefaultSipPort(account_.transport));
    }
    // reported_ starts at the current state, so Flush reports only later changes.
    reported_ = DeriveState();
}

// ---------------------------------------------------------------------------------------------
// Sending

bool SipLine::SendBytes(const std::string& bytes, const std::string& what, bool overStream) {
    // Picks the TCP side path only for big requests of a UDP line; all other traffic goes through
    // send.
    const auto& send = overStream ? env_.sendOverStream : env_.send;
    // Nothing goes out while the network is down or no sender is given. StartTransaction treats a
    // false return as a timeout.
    if (!networkUp_ || !send) {
        return false;
    }
    ++counters_.sent;
    Log("SIP sent " + what + (overStream ? " over TCP" : ""));
    return send(bytes);
}

// RFC 3261 section 18.1.1 for a line on UDP: a request too big for a datagram goes over TCP to
// the same server, its Via saying so; a CANCEL follows the INVITE whose branch it carries.
bool SipLine::TakesTheStream(SipMessage& request) const {
    // Only a UDP line that has a side path decides here; otherwise the Via is left as built.
    if (IsStream(account_.transport) || !env_.sendOverStream) {
        return false;
    }
    const std::string* via = request.Find("Via");
    const auto parsed = via != nullptr ? sip::ParseVia(*via) : std::nullopt;
    // A request that reuses the branch of a live transaction sent over the stream (a CANCEL after
    // its INVITE) follows it there, whatever its size.
    const bool followsOne =
        parsed && std::any_of(transactions_.begin(), transactions_.end(), [&](const Tx& tx) {
            return tx.overStream && !tx.transaction->Terminated() &&
                   tx.transaction->Branch() == parsed->branch;
        });
    // Once the side path has failed, every request stays on UDP until OnNetworkUp resets the flag.
    const bool overStream = !bigRequestStreamFailed_ &&
                            (followsOne || sip::TooBigForUdp(sip::Serialize(request).size()));
    // Called for both outcomes, so the Via always names the path actually taken.
    sip::SetViaTransport(request, overStream);
    return overStream;
}

// The ACK of a 2xx carries the INVITE's credentials: it may be too big for UDP as well.
void SipLine::SendAck(const std::string& bytes) {
    if (!IsStream(account_.transport) && env_.sendOverStream && !bigRequestStreamFailed_ &&
        sip::TooBigForUdp(bytes.size())) {
        // An ACK that does not parse back falls through and goes over UDP unchanged.
        if (auto ack = sip::ParseMessage(bytes)) {
            sip::SetViaTransport(*ack, true);
            SendBytes(sip::Serialize(*ack), "ACK", true);
            return;
        }
    }
    SendBytes(bytes, "ACK");
}

void SipLine::StartTransaction(SipMessage request, Part part, std::int32_t callId) {
    Tx tx;
    // Decided before the transaction is built, so the bytes it keeps and retransmits carry the
    // rewritten Via.
    tx.overStream = TakesTheStream(request);
    if (tx.overStream) {
        Log("SIP sends its " + request.method + " over TCP: over " +
            std::to_string(sip::kUdpRequestLimit) + " bytes for UDP");
    }
    tx.transaction = std::make_unique<ClientTransaction>(
        std::move(request), IsStream(account_.transport) || tx.overStream, env_.clock());
    tx.part = part;
    tx.callId = callId;
    // Appended before sending, so timeout handling finds it in place. Because std::list keeps
    // elements stable, the reference added stays valid while that handling appends more
    // transactions.
    transactions_.push_back(std::move(tx));
    Tx& added = transactions_.back();
    if (!SendBytes(added.transaction->Bytes(), added.transaction->Method(), added.overStream)) {
        // Could not even be sent: the same as no answer at all.
        added.transaction->Abandon();
        OnTransactionTimeout(added);
    }
}

void SipLine::StartRegistration(std::uint32_t expires) {
    StartTransaction(registration_.Start(expires), Part::Registration);
}

void SipLine::Apply(Call& call, Call::Output out) {
    // Carries out one Call::Output in a fixed order: ACKs, then abandoning the call's unfinished
    // INVITE, the credentials verdict, queued events and, last, new requests.
    for (const std::string& bytes : out.bytes) {
        SendAck(bytes);
    }
    if (out.abandonInvite) {
        for (Tx& tx : transactions_) {
            // An INVITE already Completed is left to end by its own timers.
            if (tx.part == Part::Call && tx.callId == call.Id() && tx.transaction->IsInvite() &&
                tx.transaction->GetState() != ClientTransaction::State::Completed) {
                tx.transaction->Abandon();
            }
        }
    }
    // credentialsWork is optional. Unset leaves the verdict alone, true clears it, and false opens
    // a refusal window of 300000 ms from now.
    if (out.credentialsWork) {
        callAuthFailedUntil_.Clear();
        if (!*out.credentialsWork) {
            callAuthFailedUntil_ = sip::Deadline::At(env_.clock() + kCallAuthFailedMs);
        }
    }
    for (sip::CallEvent& event : out.events) {
        if (event.kind == sip::CallEvent::Kind::Ended) {
            // Made printable once here, so lastOutcome_, the log and onCallOutcome all get the
            // same text.
            event.outcome = sip::PrintableText(event.outcome);
            lastOutcome_ = event.outcome;
            pendingOutcomes_.push_back(event.outcome);
            Log("SIP call " + std::to_string(call.Id()) + " over: " + event.outcome);
        }
        pendingEvents_.push_back(std::move(event));
    }
    // Last: a request that cannot be sent ends at once, and its events come after these.
    for (SipMessage& request : out.requests) {
        StartTransaction(std::move(request), Part::Call, call.Id());
    }
}

Call* SipLine::FindCall(std::int32_t id) {
    const auto found = calls_.find(id);
    return found == calls_.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------------------------
// The network owner

void SipLine::OnNetworkUp(const std::string& local, const std::string& server) {
    EntryGuard guard(*this);
    // An unconfigured line ignores the network and stays NotConfigured.
    if (!configured_) {
        return;
    }
    factory_.SetLocal(local);
    serverSource_ = server;
    serverText_ = server;
    networkUp_ = true;
    networkError_.clear();
    // Fresh readers drop any partial message left over from the previous connection.
    stream_ = sip::SipStreamReader();
    bigRequestStream_ = sip::SipStreamReader();
    // A new network gives the TCP side path another chance.
    bigRequestStreamFailed_ = false;
    // While shutting down, only the addresses and readers are taken over; registration, probe and
    // calls are not restarted.
    if (shuttingDown_) {
        return;
    }
    if (account_.registerWithServer) {
        // A REGISTER already under way is not started twice.
        if (!registration_.InFlight()) {
            StartRegistration(sip::Registration::kExpiresS);
        }
    } else if (!probe_.InFlight()) {
        StartTransaction(probe_.Start(env_.clock()), Part::Probe);
    }
    // Calls are resumed after the registration or probe has started, so a call waiting to be
    // cancelled gets its CANCEL out on this network.
    for (auto& [id, call] : calls_) {
        Apply(call, call.OnNetworkUp(env_.clock()));
    }
}

void SipLine::OnNetworkError(const std::string& reason) {
    EntryGuard guard(*this);
    // A non-empty networkError_ makes DeriveState report NotReachable and makes PlaceCall fail new
    // calls at once.
    networkError_ = reason.empty() ? "network error" : sip::PrintableText(reason);
    Log("SIP network error: " + networkError_);
    NetworkLost(networkError_);
}

void SipLine::OnServerChange(const std::string& reason) {
    EntryGuard guard(*this);
    const std::string why = reason.empty() ? "network error" : sip::PrintableText(reason);
    Log("SIP leaving " + serverText_ + " (" + why + ") for the next server");
    // Cleared so the line reads Connecting, not NotReachable, while the owner moves to the next
    // server.
    networkError_.clear();
    NetworkLost(why);
}

void SipLine::NetworkLost(const std::string& reason) {
    networkUp_ = false;
    keepAlive_.Stop();
    // The budget for re-registering under a seen address is counted per connection.
    seenElsewhereInARow_ = 0;
    // Calls are told first, because the loop below asks each call whether it now awaits
    // reconnection.
    for (auto& [id, call] : calls_) {
        Apply(call, call.OnNetworkLost("Could not reach " + serverText_ + ": " + reason));
    }
    for (Tx& tx : transactions_) {
        // The INVITE of a call that rang stays: its CANCEL goes once the line is back.
        const Call* call = tx.part == Part::Call ? FindCall(tx.callId) : nullptr;
        if (call == nullptr || !call->AwaitsReconnection() || !tx.transaction->IsInvite()) {
            tx.transaction->Abandon();
        }
    }
    // Registration and probe are told after their transactions are abandoned, so none of their
    // requests remains live.
    registration_.Lost();
    probe_.Lost();
}

void SipLine::OnReceived(std::string_view bytes, const std::string& source) {
    EntryGuard guard(*this);
    // Anything arriving while down, or from another address than the server's, is counted and
    // logged but never parsed.
    if (!networkUp_ || source != serverSource_) {
        ++counters_.droppedForeign;
        Log("SIP dropped a message from " + sip::PrintableText(source) + " (" +
            std::to_string(counters_.droppedForeign) + " from elsewhere so far)");
        return;
    }
    if (!IsStream(account_.transport)) {
        // On UDP each datagram is one message; one over kMaxMessageSize is refused before parsing.
        if (bytes.size() > sip::kMaxMessageSize) {
            ++counters_.droppedOversized;
            Log("SIP dropped a datagram over 65535 bytes (" +
                std::to_string(counters_.droppedOversized) + " so far)");
            return;
        }
        HandleMessage(std::string(bytes));
        return;
    }
    // Whatever comes over the connection, a keep-alive's pong included, shows it is alive.
    keepAlive_.OnHeardFromServer();
    ReadStream(stream_, bytes);
}

void SipLine::OnReceivedOverStream(std::string_view bytes, const std::string& source) {
    EntryGuard guard(*this);
    if (!networkUp_ || source != serverSource_) {
        ++counters_.droppedForeign;
        return;
    }
    // Replies on the side path count as foreign when their source differs, but they are not
    // logged, and they never reset the keep-alive.
    ReadStream(bigRequestStream_, bytes);
}

void SipLine::OnStreamError(const std::string& reason) {
    EntryGuard guard(*this);
    Log("SIP cannot send big requests over TCP (" + sip::PrintableText(reason) +
        "): sending them over UDP");
    // Set before the retries below, so TakesTheStream keeps them on UDP and rewrites their Via.
    bigRequestStreamFailed_ = true;
    bigRequestStream_ = sip::SipStreamReader();
    // Collected during the walk and restarted only after it, from the abandoned transaction's
    // request. Each retry is a new transaction appended to the list.
    std::vector<Tx*> again;
    for (Tx& tx : transactions_) {
        // What had no answer yet is sent again; the rest ends by its own timers.
        if (tx.overStream && tx.transaction->GetState() == ClientTransaction::State::Calling) {
            tx.transaction->Abandon();
            again.push_back(&tx);
        }
    }
    for (Tx* tx : again) {
        StartTransaction(tx->transaction->Request(), tx->part, tx->callId);
    }
}

void SipLine::ReadStream(sip::SipStreamReader& stream, std::string_view bytes) {
    stream.Append(bytes);
    // Reads while the network is up; otherwise what remains stays in the reader until the reader
    // is replaced.
    while (networkUp_) {
        bool broken = false;
        const auto message = stream.Next(broken);
        // After a framing error nothing more is read from this reader. The main stream asks the
        // owner to reconnect; the side path only falls back to UDP.
        if (broken) {
            ++counters_.droppedMalformed;
            Log("SIP cannot read the stream on (" + std::to_string(counters_.droppedMalformed) +
                " malformed so far): reconnecting");
            if (&stream == &bigRequestStream_) {
                // Only big requests went that way: they go over UDP from now on.
                OnStreamError("the server sent a stream that cannot be read");
            } else if (env_.reconnect) {
                env_.reconnect("the server sent a stream that cannot be read");
            }
            return;
        }
        // No whole message yet: the rest waits in the reader for more bytes.
        if (!message) {
            break;
        }
        HandleMessage(*message);
    }
}

void SipLine::HandleMessage(const std::string& bytes) {
    // Parsed once, here: every part reads the typed fields.
    const auto message = sip::ParseReceived(bytes);
    if (!message) {
        // Blank keep-alive datagrams are not worth a word.
        if (bytes.find_first_not_of("\r\n") != std::string::npos) {
            ++counters_.droppedMalformed;
            Log("SIP dropped a malformed message (" + std::to_string(counters_.droppedMalformed) +
                " so far)");
        }
        return;
    }
    // Only messages that parse are counted as received.
    ++counters_.received;
    if (message->IsRequest()) {
        HandleRequest(*message);
    } else {
        HandleResponse(*message);
    }
}

void SipLine::HandleResponse(const sip::ReceivedMessage& response) {
    // A response has exactly one Via, ours (RFC 3261 section 8.1.3.3); the transaction checks
    // that its sent-by is the one we wrote (section 18.1.2).
    const bool oneVia = response.vias.size() == 1;
    const std::int64_t now = env_.clock();
    for (Tx& tx : transactions_) {
        if (!oneVia || tx.transaction->Terminated() || !tx.transaction->Matches(response)) {
            continue;
        }
        Log("SIP received " + sip::ResponseText(response) + " (" + tx.transaction->Method() + ")");
        const auto result = tx.transaction->OnResponse(response.message, now);
        // The transaction may hand out an ACK of its own, which goes on the same path as its
        // request.
        if (!result.send.empty()) {
            SendBytes(result.send, "ACK", tx.overStream);
        }
        // Only responses the transaction passes up reach the registration, probe or call. A match
        // always ends the search, even when the response is not passed up.
        if (result.passUp) {
            OnTransactionResponse(tx, response);
        }
        return;
    }
    ++counters_.droppedUnmatched;
    Log("SIP dropped a response that matches nothing of ours (" +
        std::to_string(counters_.droppedUnmatched) + " so far)");
}

void SipLine::OnTransactionResponse(Tx& tx, const sip::ReceivedMessage& response) {
    const std::int64_t now = env_.clock();
    bool unavailable = response.Status() == 503;
    switch (tx.part) {
    case Part::Registration:
        // Registration may answer with a follow-up REGISTER, which is sent as a new transaction.
        if (auto next = registration_.OnResponse(tx.transaction->Request(), response, now)) {
            StartTransaction(std::move(*next), Part::Registration);
        } else if (response.Status() >= 200 && response.Status() < 300 &&
                   registration_.GetState() == sip::Registration::State::Registered) {
            Registered(response);
        } else if (registration_.GetState() != sip::Registration::State::Registered) {
            // Any response that leaves the registration not registered stops keep-alives.
            keepAlive_.Stop();
        }
        break;
    case Part::Probe:
        probe_.OnResponse(response.Status(), now);
        break;
    case Part::Call:
        if (Call* call = FindCall(tx.callId)) {
            Apply(*call, call->OnResponse(tx.transaction->Request(), response, now));
        }
        // A 503 to a call's BYE or CANCEL keeps this server; one to its INVITE, or to a REGISTER
        // or OPTIONS, moves on.
        unavailable = unavailable && tx.transaction->IsInvite();
        break;
    }
    if (unavailable && response.Status() >= 200) {
        TryNextServer("the server answered 503");
    }
}

void SipLine::Registered(const sip::ReceivedMessage& response) {
    // The credentials work: a call refused before may be tried again.
    callAuthFailedUntil_.Clear();
    // When a re-registration under the seen address has started, keep-alives wait for its success.
    if (RegisterAsSeen(response)) {
        return;
    }
    keepAlive_.Start(env_.clock(), env_.random());
}

// Behind a NAT the registrar saw another address than the one our Contact names: the binding
// is made again with the address it saw (and the one we gave dropped), so that calls and the
// registrar's checks find us there.
bool SipLine::RegisterAsSeen(const sip::ReceivedMessage& response) {
    const auto seen = sip::SeenFrom(response.TopVia());
    // No received or rport in the Via, or the same address as our Contact, resets the count.
    if (!seen || sip::SameHostPort(*seen, factory_.ContactAddress())) {
        seenElsewhereInARow_ = 0;
        return false;
    }
    // After two re-registrations in a row, the reported address is no longer followed; the current
    // binding is kept and keep-alives start.
    if (shuttingDown_ || seenElsewhereInARow_ >= kMaxSeenElsewhereInARow) {
        return false;
    }
    ++seenElsewhereInARow_;
    // The Contact given before SetPublic goes with the new REGISTER, so that binding is dropped.
    const std::string given = factory_.Contact();
    factory_.SetPublic(*seen);
    Log("SIP the server sees us at " + sip::PrintableText(*seen) + ": registering that address");
    keepAlive_.Stop();
    StartTransaction(registration_.Start(sip::Registration::kExpiresS, given), Part::Registration);
    return true;
}

void SipLine::TryNextServer(const std::string& reason) {
    // Only a live line that is not shutting down asks to move; the owner acts once the call into
    // the line has returned.
    if (networkUp_ && !shuttingDown_ && env_.tryNextServer) {
        env_.tryNextServer(reason);
    }
}

void SipLine::OnTransactionTimeout(Tx& tx) {
    Log("SIP no answer to " + tx.transaction->Method());
    bool moveOn = true;
    switch (tx.part) {
    case Part::Registration:
        registration_.OnTimeout(env_.clock());
        keepAlive_.Stop();
        // A registration timeout moves servers only once Registration reports Failed; while it
        // still retries, the line stays on this server.
        moveOn = registration_.GetState() == sip::Registration::State::Failed;
        break;
    case Part::Probe:
        probe_.OnTimeout();
        break;
    case Part::Call:
        if (Call* call = FindCall(tx.callId)) {
            Apply(*call, call->OnTimeout(tx.transaction->Request(), serverText_));
        }
        // Only an INVITE that went unanswered moves servers; a lost BYE or CANCEL does not.
        moveOn = tx.transaction->IsInvite();
        break;
    }
    if (moveOn) {
        TryNextServer(kNoAnswer);
    }
}

void SipLine::HandleRequest(const sip::ReceivedMessage& request) {
    const std::string& method = request.message.method;
    Log("SIP received " + sip::PrintableText(method));
    Call* inDialog = nullptr;
    for (auto& [id, call] : calls_) {
        // A request without a To tag, such as a new INVITE, matches no call.
        if (!request.toTag.empty() &&
            call.HasDialog(request.callId, request.toTag, request.fromTag)) {
            inDialog = &call;
        }
    }
    const sip::IncomingAnswer answer = sip::AnswerFor(request, inDialog != nullptr);
    // An answer code of 0 means nothing is sent back.
    if (answer.code == 0) {
        return;
    }
    const std::string what =
        std::to_string(answer.code) + " " + answer.reason + " (" + sip::PrintableText(method) + ")";
    SendBytes(Serialize(sip::BuildResponse(request, answer, factory_.NewToken())), what);
    // The call learns of the remote BYE only after the answer to it has been sent.
    if (method == "BYE" && inDialog != nullptr) {
        Apply(*inDialog, inDialog->OnRemoteBye(request.fromTag));
    }
}

// ---------------------------------------------------------------------------------------------
// Timers

void SipLine::OnTimer() {
    EntryGuard guard(*this);
    const std::int64_t now = env_.clock();
    // A timeout here may start new transactions; std::list appends them, and this same walk
    // reaches them.
    for (Tx& tx : transactions_) {
        if (tx.transaction->Terminated()) {
            continue;
        }
        const auto result = tx.transaction->OnTimer(now);
        if (!result.send.empty()) {
            ++counters_.retransmissions;
            SendBytes(result.send, tx.transaction->Method() + " again", tx.overStream);
        }
        if (result.timedOut) {
            OnTransactionTimeout(tx);
        }
    }
    if (networkUp_ && !shuttingDown_) {
        if (account_.registerWithServer && registration_.Due(now)) {
            StartRegistration(sip::Registration::kExpiresS);
            // The owner is offered a fresh lookup once per registration cycle, when the refresh or
            // retry begins.
            if (env_.lookUpAgain) {
                env_.lookUpAgain();
            }
        }
        KeepAliveTick(now);
        if (!account_.registerWithServer && probe_.Due(now)) {
            StartTransaction(probe_.Start(now), Part::Probe);
        }
    }
    for (auto& [id, call] : calls_) {
        Apply(call, call.OnTimer(now, serverText_));
    }
}

void SipLine::KeepAliveTick(std::int64_t now) {
    switch (keepAlive_.OnTimer(now)) {
    case sip::KeepAlive::Action::None:
        break;
    case sip::KeepAlive::Action::SendPing:
        // The ping goes straight through env_.send, so it is neither counted in counters_.sent nor
        // logged.
        if (env_.send) {
            env_.send(sip::kKeepAlivePing);
        }
        break;
    case sip::KeepAlive::Action::ConnectionDead:
        Log("SIP no answer to the keep-alive: reconnecting");
        if (env_.reconnect) {
            env_.reconnect(kNoAnswer);
        }
        break;
    }
}

std::optional<std::int64_t> SipLine::NextDeadline() const {
    std::optional<std::int64_t> next;
    for (const Tx& tx : transactions_) {
        // Earliest merges optional deadlines, keeping the sooner one that is set.
        next = sip::Earliest(next, tx.transaction->NextDeadline());
    }
    if (networkUp_ && !shuttingDown_) {
        next = sip::Earliest(next, account_.registerWithServer ? registration_.NextDeadline()
                                                               : probe_.NextDeadline(env_.clock()));
        next = sip::Earliest(next, keepAlive_.NextDeadline());
    }
    for (const auto& [id, call] : calls_) {
        next = sip::Earliest(next, call.NextDeadline());
    }
    // Without registration the refusal window ends by itself; its end is a deadline, so that
    // OnTimer runs then and Flush reports the change of state.
    if (!account_.registerWithServer && CallAuthFailed()) {
        next = sip::Earliest(next, callAuthFailedUntil_);
    }
    return next;
}

// ---------------------------------------------------------------------------------------------
// Calls

std::optional<std::int32_t> SipLine::PlaceCall(const std::string& number) {
    EntryGuard guard(*this);
    // A number that cannot be dialled, or a line shutting down, gets nullopt and uses up no id.
    if (!sip::DialledUri(number, factory_) || shuttingDown_) {
        return std::nullopt;
    }
    const std::int32_t id = nextCallId_++;
    Call& call = calls_.try_emplace(id, id, number, factory_, credentials_).first->second;
    // Placed comes first, so every call's events begin with it.
    Apply(call, call.Placed());
    if (!configured_) {
        Apply(call, call.Fail("The SIP account is not set up"));
    } else if (!networkError_.empty()) {
        Apply(call, call.Fail("Could not reach " + serverText_ + ": " + networkError_));
    } else if (networkUp_) {
        Apply(call, call.Start(env_.clock()));
    }
    return id;
}

bool SipLine::HangUp(std::int32_t callId) {
    EntryGuard guard(*this);
    Call* call = FindCall(callId);
    // Unknown ids and calls already over return false and send nothing.
    if (call == nullptr || call->IsOver()) {
        return false;
    }
    Apply(*call, call->HangUp(env_.clock()));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Status and shutdown

bool SipLine::CallsActive() const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [](const auto& entry) { return !entry.second.IsOver(); });
}

void SipLine::Shutdown() {
    EntryGuard guard(*this);
    // A second Shutdown does nothing.
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    keepAlive_.Stop();
    for (auto& [id, call] : calls_) {
        Apply(call, call.HangUp(env_.clock()));
    }
    using RegState = sip::Registration::State;
    // Unregisters only if there is a network and a binding exists or may be under way.
    if (account_.registerWithServer && networkUp_ &&
        (registration_.GetState() == RegState::Registered || registration_.InFlight())) {
        // Any REGISTER still under way is abandoned, so the Expires 0 request is the only live
        // registration transaction.
        for (Tx& tx : transactions_) {
            if (tx.part == Part::Registration) {
                tx.transaction->Abandon();
            }
        }
        StartRegistration(0);
    }
}

bool SipLine::ShutdownDone() const {
    return shuttingDown_ && !CallsActive() &&
           (!networkUp_ || registration_.GetState() != sip::Registration::State::Unregistering);
}

SipLineState SipLine::DeriveState() const {
    using RegState = sip::Registration::State;
    // Checked in order: configuration, network error, network up, refusal of credentials, and then
    // the registration's or the probe's verdict. For example, a network error reads NotReachable
    // even while a call's refusal window runs.
    if (!configured_) {
        return SipLineState::NotConfigured;
    }
    if (!networkError_.empty()) {
        return SipLineState::NotReachable;
    }
    if (!networkUp_) {
        return SipLineState::Connecting;
    }
    if (CallAuthFailed() || registration_.GetState() == RegState::Refused) {
        return SipLineState::AuthFailed;
    }
    if (account_.registerWithServer) {
        switch (registration_.GetState()) {
        case RegState::Registered:
            return SipLineState::Ready;
        case RegState::Failed:
            return SipLineState::NotReachable;
        default:
            return SipLineState::Connecting;
        }
    }
    // Without registration the line is ready while the last OPTIONS answer is fresh; Unknown means
    // no answer has come yet.
    if (probe_.Fresh(env_.clock())) {
        return SipLineState::Ready;
    }
    return probe_.GetState() == sip::OptionsProbe::State::Unknown ? SipLineState::Connecting
                                                                  : SipLineState::NotReachable;
}

bool SipLine::CallAuthFailed() const {
    // With registration the window never lapses; only a later success clears it.
    return callAuthFailedUntil_.IsSet() &&
           (account_.registerWithServer || !callAuthFailedUntil_.Due(env_.clock()));
}

SipLineState SipLine::State() const {
    return DeriveState();
}

std::string SipLine::StateReason() const {
    // A reason is given only for NotReachable; a network error takes precedence over the
    // registration's or the probe's failure.
    if (DeriveState() != SipLineState::NotReachable) {
        return {};
    }
    if (!networkError_.empty()) {
        return networkError_;
    }
    // Registered: the registration's reason; else the OPTIONS went unanswered.
    return account_.registerWithServer ? registration_.FailureReason() : kNoAnswer;
}

void SipLine::Log(const std::string& line) {
    if (env_.log) {
        env_.log(line);
    }
}

void SipLine::Flush() {
    // Terminated transactions go first, so the call check below sees only live ones.
    transactions_.remove_if([](const Tx& tx) { return tx.transaction->Terminated(); });
    // A call record goes once it is over and no transaction of it is left.
    std::erase_if(calls_, [this](const auto& entry) {
        return entry.second.IsOver() &&
               std::none_of(transactions_.begin(), transactions_.end(), [&](const Tx& tx) {
                   return tx.part == Part::Call && tx.callId == entry.first;
               });
    });
    // Handlers may call back into the line; each round hands out what is pending now.
    ++depth_;
    while (true) {
        const SipLineState state = DeriveState();
        const bool changed = state != reported_;
        if (changed) {
            reported_ = state;
            Log(std::string("SIP line ") + SipLineStateText(state));
        }
        // Stops once the state is unchanged and nothing is queued.
        if (!changed && pendingEvents_.empty() && pendingOutcomes_.empty()) {
            break;
        }
        // Taken out before handing out, so anything a handler queues is delivered in the next
        // round.
        std::vector<sip::CallEvent> events = std::exchange(pendingEvents_, {});
        std::vector<std::string> outcomes = std::exchange(pendingOutcomes_, {});
        if (changed && onStateChanged) {
            // The handler is copied, so one that replaces onStateChanged while running is not
            // destroyed mid-call.
            auto handler = onStateChanged;
            handler(state);
        }
        for (const sip::CallEvent& event : events) {
            if (onCallEvent) {
                auto handler = onCallEvent;
                handler(event);
            }
        }
        for (const std::string& outcome : outcomes) {
            if (onCallOutcome) {
                auto handler = onCallOutcome;
                handler(outcome);
            }
        }
    }
    // Restores depth_, so later entries flush again.
    --depth_;
}

} // namespace didud
