#pragma once
// SipLine: the SIP phone line. It reads the few Skype command texts the program sends ("PING",
// "CALL +digits", "SET CALL n STATUS FINISHED", ...), places and ends the call over SIP, and
// answers with the notification texts Skype would send ("PONG", "CALL n STATUS RINGING", ...).
// It also keeps the line registered (or, without registration, checks the server with OPTIONS).
//
// It owns no socket, timer or thread: the owner hands it received bytes, tells it when the
// network is up or broken, calls OnTimer() at NextDeadline(), and gives it a clock, random
// numbers, MD5 and a way to send bytes to the server. Everything runs on the owner's thread.

#include "sip/md5.h"
#include "sip/sip_account.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace didud {

enum class SipLineState {
    NotConfigured, // no server or no user name
    Connecting,    // looking the server up, or the first REGISTER/OPTIONS is on its way
    Ready,         // registered; without registration: the server answered OPTIONS lately
    NotReachable,  // no answer, a transport or name lookup error, or a refusal other than auth
    AuthFailed,    // the server refused our user name or password
};

// "not configured", "connecting", "ready", "not reachable", "authentication failed".
const char* SipLineStateText(SipLineState state);

// What the line needs from its surroundings.
struct SipLineEnvironment {
    // Sends one whole message to the server; false when it could not be sent.
    std::function<bool(const std::string& bytes)> send;
    // Milliseconds on a clock that never goes back.
    std::function<std::int64_t()> clock;
    // 64 random bits for branches, tags, Call-IDs and cnonces.
    std::function<std::uint64_t()> random;
    sip::Md5Hasher md5;
    // Optional: one line per request or response sent or received (by method and code, never
    // with credentials), drops of bad input and state changes.
    std::function<void(const std::string& line)> log;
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

class SipLineEngine;

class SipLine {
public:
    SipLine(SipAccount account, SipLineEnvironment environment);
    ~SipLine();
    SipLine(const SipLine&) = delete;
    SipLine& operator=(const SipLine&) = delete;

    // --- The network owner ---------------------------------------------------------------
    // The socket to the server is ready. `local` is our address as the server should see it
    // ("192.0.2.7:50000", "[::1]:50000"), `server` the server's ("192.0.2.1:5060"): only
    // messages from there are taken. Starts registering (or the OPTIONS checks) and any call
    // asked for meanwhile.
    void OnNetworkUp(const std::string& local, const std::string& server);
    // The server could not be looked up or reached, or the socket broke: the line is not
    // reachable and calls under way fail. `reason` is shown to the user.
    void OnNetworkError(const std::string& reason);
    // Bytes from `source`: one datagram over UDP, a piece of the stream over TCP.
    void OnReceived(std::string_view bytes, const std::string& source);
    // Runs everything due now; call it at NextDeadline() (earlier or later is harmless).
    void OnTimer();
    std::optional<std::int64_t> NextDeadline() const;

    // --- The program's Skype words -------------------------------------------------------
    // One command text; the answers and later notifications go to onNotify.
    void HandleCommand(const std::string& text);
    std::function<void(const std::string& notification)> onNotify;

    // --- Status ---------------------------------------------------------------------------
    SipLineState State() const;
    std::function<void(SipLineState state)> onStateChanged;
    // What happened to the last call that ended, in plain words ("Busy", "Rang for 3 s and
    // hung up", "Wrong user name or password", "No answer from 192.0.2.1:5060", ...); empty
    // before the first one ends.
    const std::string& LastCallOutcome() const;
    std::function<void(const std::string& outcome)> onCallOutcome;
    // True while any call is not over yet.
    bool CallsActive() const;
    const SipLineCounters& Counters() const;

    // --- Shutdown -------------------------------------------------------------------------
    // Ends every call (CANCEL or BYE) and, when registered, unregisters (Expires: 0).
    // ShutdownDone() tells when nothing is pending any more; the owner may keep calling
    // OnReceived/OnTimer for a short, bounded while until then.
    void Shutdown();
    bool ShutdownDone() const;

private:
    std::unique_ptr<SipLineEngine> engine_;
};

} // namespace didud
