#pragma once
// SipLine: the SIP phone line. It keeps the line registered (or, without registration, checks
// the server with OPTIONS), places and ends calls, and says what state it is in. Inside it is a
// stack of parts, each calling only the one below: registration, the OPTIONS probe and the
// calls build the requests; the line runs them as client transactions, routes what comes in to
// them, and derives its state from theirs.
//
// It owns no socket, timer or thread: the owner hands it received bytes, tells it when the
// network is up or broken, calls OnTimer() at NextDeadline(), and gives it a clock, random
// numbers, MD5 and a way to send bytes to the server. Everything runs on the owner's thread.
// What it reports (state changes, call events, outcomes) is handed out once the outermost call
// into it returns, so a handler may call back into it.

#include "sip/digest_hash.h"
#include "sip/sip_account.h"
#include "sip/sip_auth.h"
#include "sip/sip_call.h"
#include "sip/sip_keep_alive.h"
#include "sip/sip_options_probe.h"
#include "sip/sip_received.h"
#include "sip/sip_registration.h"
#include "sip/sip_request_factory.h"
#include "sip/sip_stream.h"
#include "sip/sip_transaction.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace didud {

enum class SipLineState {
    NotConfigured, // no server or no user name
    Connecting,    // looking the server up, or the first REGISTER/OPTIONS is on its way
    Ready,         // a call can be placed now
    NotReachable,  // no answer, a transport or name lookup error, or a refusal other than auth
    AuthFailed,    // the server refused our user name or password
};

// "not configured", "connecting", "ready", "not reachable", "authentication failed".
const char* SipLineStateText(SipLineState state);

// What the line needs from its surroundings.
struct SipLineEnvironment {
    // Sends one whole message to the server; false when it could not be sent.
    std::function<bool(const std::string& bytes)> send;
    // Optional, for a line over UDP: sends one whole request that is too big for a datagram over
    // a TCP connection to the same server, opened for it when none is open (RFC 3261 section
    // 18.1.1); false when it cannot even be tried. What comes back on that connection goes to
    // OnReceivedOverStream, its failure to OnStreamError. Without it, such requests go over UDP.
    std::function<bool(const std::string& bytes)> sendOverStream;
    // Milliseconds on a clock that never goes back.
    std::function<std::int64_t()> clock;
    // 64 random bits for branches, tags, Call-IDs and cnonces.
    std::function<std::uint64_t()> random;
    // MD5 and SHA-256 for digest answers.
    sip::DigestHasher digestHash;
    // Optional: one line per request or response sent or received (by method and code, never
    // with credentials), drops of bad input and state changes. Peer text in it is printable.
    std::function<void(const std::string& line)> log;
    // Optional: the stream from the server cannot be read on. The owner closes the connection
    // and connects again, as after any transport error (OnNetworkError, later OnNetworkUp).
    std::function<void(const std::string& reason)> reconnect;
    // Optional: the server in use did not answer, answered 503 or could not be sent to
    // (RFC 3263 section 4.3): the owner moves to the next server of the name, if it has one
    // (OnServerChange, later OnNetworkUp), or else looks the name up again. Called inside the
    // line: the owner acts on it once the call has returned.
    std::function<void(const std::string& reason)> tryNextServer;
    // Optional: a registration cycle begins (the refresh or a retry is due): the owner may look
    // the server's name up again, and move when the server in use is no longer among its
    // addresses.
    std::function<void()> lookUpAgain;
};

// Figures for the log and the tests.
struct SipLineCounters {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t droppedOversized = 0; // over 65535 bytes
    std::uint64_t droppedMalformed = 0; // not a SIP message
    std::uint64_t droppedUnmatched = 0; // a response to no transaction of ours
    std::uint64_t droppedForeign = 0;   // from another address than the server's
    std::uint64_t retransmissions = 0;
};

class SipLine {
public:
    SipLine(SipAccount account, SipLineEnvironment environment);
    SipLine(const SipLine&) = delete;
    SipLine& operator=(const SipLine&) = delete;

    // --- The network owner ---------------------------------------------------------------
    // The socket to the server is ready. `local` is our address as the server should see it
    // ("192.0.2.7:50000", "[::1]:50000"), `server` the server's ("192.0.2.1:5060"): only
    // messages from there are taken. Starts registering (or the OPTIONS checks), any call
    // asked for meanwhile, and the CANCEL of a call that rang when the connection was lost.
    void OnNetworkUp(const std::string& local, const std::string& server);
    // The server could not be looked up or reached, or the socket broke: the line is not
    // reachable. A call that was ringing waits to be cancelled once the line is back (or for
    // its three-minute guard); other calls under way fail. `reason` is shown to the user.
    void OnNetworkError(const std::string& reason);
    // The owner leaves the server in use for another (`reason`: why): as a network error,
    // but the line stays "connecting" until OnNetworkUp with the next server.
    void OnServerChange(const std::string& reason);
    // Bytes from `source`: one datagram over UDP, a piece of the stream over TCP.
    void OnReceived(std::string_view bytes, const std::string& source);
    // A line over UDP: bytes from the TCP connection its big requests went over (a piece of that
    // stream), and that connection's failure (refused, reset, closed). Requests on it that have
    // had no answer yet are sent again over UDP, and so is every big one after them until the
    // network is up again.
    void OnReceivedOverStream(std::string_view bytes, const std::string& source);
    void OnStreamError(const std::string& reason);
    // Runs everything due now; call it at NextDeadline() (earlier or later is harmless).
    void OnTimer();
    std::optional<std::int64_t> NextDeadline() const;

    // --- Calls ----------------------------------------------------------------------------
    // Places a call to `number`, a number or an address (see sip::DialledUri); its id, or
    // nullopt for one the line cannot dial. The call's events go to onCallEvent, starting with
    // Placed.
    std::optional<std::int32_t> PlaceCall(const std::string& number);
    // Hangs the call up: CANCEL while it rings, BYE once answered. False when no such call is
    // under way.
    bool HangUp(std::int32_t callId);
    std::function<void(const sip::CallEvent& event)> onCallEvent;

    // --- Status ---------------------------------------------------------------------------
    SipLineState State() const;
    std::function<void(SipLineState state)> onStateChanged;
    // Why the line is not reachable, in a few words for the status row ("no answer from the
    // server", "connection refused", "name not found", "the server answered 500"); empty in
    // the other states or when nothing is known.
    std::string StateReason() const;
    // What happened to the last call that ended, in plain words ("Busy", "Rang for 3 s and
    // hung up", "Wrong user name or password", "No answer from 192.0.2.1:5060", ...); empty
    // before the first one ends.
    const std::string& LastCallOutcome() const { return lastOutcome_; }
    std::function<void(const std::string& outcome)> onCallOutcome;
    // True while any call is not over yet.
    bool CallsActive() const;
    const SipLineCounters& Counters() const { return counters_; }

    // --- Shutdown -------------------------------------------------------------------------
    // Ends every call (CANCEL or BYE) and, when registered, unregisters (Expires: 0).
    // ShutdownDone() tells when nothing is pending any more; the owner may keep calling
    // OnReceived/OnTimer for a short, bounded while until then.
    void Shutdown();
    bool ShuttingDown() const { return shuttingDown_; }
    bool ShutdownDone() const;

private:
    enum class Part { Registration, Probe, Call };
    struct Tx {
        std::unique_ptr<sip::ClientTransaction> transaction;
        Part part;
        std::int32_t callId = 0;
        bool overStream = false; // a big request of a line on UDP, sent over TCP
    };

    bool SendBytes(const std::string& bytes, const std::string& what, bool overStream = false);
    bool TakesTheStream(sip::SipMessage& request) const;
    void SendAck(const std::string& bytes);
    void StartTransaction(sip::SipMessage request, Part part, std::int32_t callId = 0);
    void Apply(sip::Call& call, sip::Call::Output out);
    sip::Call* FindCall(std::int32_t id);

    void ReadStream(sip::SipStreamReader& stream, std::string_view bytes);
    void HandleMessage(const std::string& bytes);
    void HandleResponse(const sip::ReceivedMessage& response);
    void HandleRequest(const sip::ReceivedMessage& request);
    void OnTransactionResponse(Tx& tx, const sip::ReceivedMessage& response);
    void OnTransactionTimeout(Tx& tx);
    void StartRegistration(std::uint32_t expires);
    void NetworkLost(const std::string& reason);
    void TryNextServer(const std::string& reason);
    void Registered(const sip::ReceivedMessage& response);
    bool RegisterAsSeen(const sip::ReceivedMessage& response);
    void KeepAliveTick(std::int64_t now);

    SipLineState DeriveState() const;
    void Log(const std::string& line);
    void Flush();
    struct EntryGuard;

    SipAccount account_;
    SipLineEnvironment env_;
    sip::RequestFactory factory_;
    sip::Credentials credentials_;
    std::string serverText_; // the server for the user ("192.0.2.1:5060")
    std::string serverSource_;
    bool configured_ = false;
    bool networkUp_ = false;
    std::string networkError_;
    bool shuttingDown_ = false;
    // A call was refused for our credentials: until any later success, or, without
    // registration (nothing else tries the credentials), until this lapses.
    sip::Deadline callAuthFailedUntil_;
    bool CallAuthFailed() const;
    sip::SipStreamReader stream_;
    sip::SipStreamReader bigRequestStream_;
    bool bigRequestStreamFailed_ = false;
    SipLineCounters counters_;

    sip::Registration registration_;
    sip::OptionsProbe probe_;
    sip::KeepAlive keepAlive_;
    // REGISTERs sent again in a row because the server saw us elsewhere: bounded, in case
    // the server tells a different address each time.
    int seenElsewhereInARow_ = 0;
    std::list<Tx> transactions_; // a list: handlers add to it while it is walked
    std::map<std::int32_t, sip::Call> calls_;
    std::int32_t nextCallId_ = 1;

    SipLineState reported_;
    std::string lastOutcome_;
    int depth_ = 0;
    std::vector<sip::CallEvent> pendingEvents_;
    std::vector<std::string> pendingOutcomes_;
};

} // namespace didud
