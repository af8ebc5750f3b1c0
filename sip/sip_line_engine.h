/*
 * Declares the engine behind SipLine, which the line drives through a few entry points: network up
 * or error, received bytes, timer ticks, text commands and the Shutdown pair. Each outgoing
 * request runs as a Tx in transactions_, tagged with its TxKind and, for call work, the call's
 * numeric id and a dialog tag. Responses and timeouts can then be routed back to registration,
 * OPTIONS, INVITE, CANCEL or BYE handling. Calls live in calls_ keyed by that id, each holding its
 * INVITE state and the dialogs it formed.
 */
#pragma once
// The inside of SipLine: registration, the OPTIONS check, calls and their dialogs, over client
// transactions. Only sip_line.cpp and sip_line_engine.cpp see it.

#include "sip/sip_digest.h"
#include "sip/sip_line.h"
#include "sip/sip_message.h"
#include "sip/sip_stream.h"
#include "sip/sip_transaction.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace didud {

class SipLineEngine {
public:
    // The account and environment are taken by value and kept in account_ and env_, so the engine
    // does not depend on the caller's copies.
    SipLineEngine(SipLine& owner, SipAccount account, SipLineEnvironment environment);

    void OnNetworkUp(const std::string& local, const std::string& server);
    void OnNetworkError(const std::string& reason);
    void OnReceived(std::string_view bytes, const std::string& source);
    void OnTimer();
    // Deadlines here are int64 times, matching the int64 fields below that use -1 for "not set".
    std::optional<std::int64_t> NextDeadline() const;
    void HandleCommand(const std::string& text);
    SipLineState State() const { return state_; }
    const std::string& LastCallOutcome() const { return lastOutcome_; }
    bool CallsActive() const;
    const SipLineCounters& Counters() const { return counters_; }
    void Shutdown();
    bool ShutdownDone() const;

private:
    // One answer to a challenge per request chain; a stale nonce may be answered again.
    struct AuthState {
        // Set once a challenge in this chain has been answered, so a second plain challenge is not
        // answered again.
        bool answered = false;
        // Counts the extra answers given for stale nonces, which the rule above allows beyond the
        // first.
        int staleAnswers = 0;
        bool usedCredentials = false;
    };
    enum class ChallengeResult { Answered, WrongCredentials, CannotAnswer };

    // One dialog formed by the INVITE; a Call keeps a vector of them and FindDialog tells them
    // apart by remote tag.
    struct Dialog {
        std::string remoteTag;
        std::string remoteTarget;
        std::string toValue; // the remote's To, with its tag
        std::vector<std::string> routeSet;
        std::string ackBytes;
        // CSeq for requests sent inside this dialog, kept apart from the call's own cseq.
        std::uint32_t localCSeq = 0;
        // BYE has its own AuthState, so a challenge to one dialog's BYE does not use up the
        // INVITE's answer.
        AuthState byeAuth;
        bool byeSent = false;
        bool ended = false;
    };

    struct Call {
        std::int32_t id = 0;
        std::string number;
        std::string uri;
        std::string callId;
        std::string fromTag;
        std::uint32_t cseq = 0;
        std::string status; // the Skype status last reported
        bool started = false;
        bool provisional = false;
        bool hangUp = false;
        // This and the other deadline and time fields hold -1 while unset.
        std::int64_t hangUpAt = -1;
        bool cancelSent = false;
        std::int64_t cancelDeadline = -1;
        std::int64_t setupDeadline = -1;
        std::int64_t ringingSince = -1;
        bool inviteFinal = false;
        bool answered = false;
        bool remoteHungUp = false;
        bool noAnswer = false; // the INVITE ended without a final response
        // The status reported when the call fails and nothing more specific was chosen.
        std::string failStatus = "FAILED";
        std::string outcome;
        AuthState auth;
        std::vector<Dialog> dialogs;
        std::optional<sip::SipMessage> invite; // the INVITE now under way, for CANCEL
        bool over = false;
    };

    enum class TxKind { Register, Options, Invite, Cancel, Bye };
    // Ties a client transaction to its purpose. callId is the engine's int32 Call::id, not the SIP
    // Call-ID string, and dialogTag picks the dialog a BYE belongs to.
    struct Tx {
        std::unique_ptr<sip::ClientTransaction> transaction;
        TxKind kind;
        // Left at 0 for REGISTER and OPTIONS; nextCallId_ starts at 1, so 0 is never a value it
        // hands out.
        std::int32_t callId = 0;
        std::string dialogTag;
    };

    // Sending and the transaction table.
    bool SendBytes(const std::string& bytes, const std::string& what);
    // The defaults suit REGISTER and OPTIONS, which belong to no call or dialog.
    void StartTransaction(sip::SipMessage request, TxKind kind, std::int32_t callId = 0,
                          std::string dialogTag = {});
    sip::SipMessage NewRequest(const std::string& method, const std::string& uri,
                               const std::string& from, const std::string& to,
                               const std::string& callId, std::uint32_t cseq) const;
    std::string NewBranch();
    std::string NewToken();
    std::string AddressOfRecord() const;
    std::string ContactValue() const;
    ChallengeResult AnswerChallenge(const sip::SipMessage& response, sip::SipMessage& request,
                                    AuthState& auth);

    // Received messages.
    void HandleMessage(const std::string& bytes);
    void HandleResponse(const sip::SipMessage& response);
    void HandleRequest(const sip::SipMessage& request);
    void Respond(const sip::SipMessage& request, int code, const std::string& reason);
    void OnTransactionResponse(Tx& tx, const sip::SipMessage& response);
    void OnTransactionTimeout(Tx& tx);

    // Registration and the OPTIONS check.
    void StartRegistration(std::uint32_t expires);
    void OnRegisterResponse(const sip::ClientTransaction& tx, const sip::SipMessage& response);
    void OnRegisterTimeout();
    void SendOptions();
    void OnOptionsAnswered();

    // Calls.
    void PlaceCall(const std::string& target);
    void StartInvite(Call& call);
    void OnInviteResponse(Call& call, const sip::ClientTransaction& tx,
                          const sip::SipMessage& response);
    void OnInvite2xx(Call& call, const sip::SipMessage& response);
    void SendCancel(Call& call);
    void SendBye(Call& call, Dialog& dialog);
    void OnByeResult(Call& call, const std::string& tag, const sip::SipMessage* response,
                     const sip::ClientTransaction* tx);
    void HangUp(Call& call);
    void EndInvite(Call& call, const std::string& status, const std::string& outcome);
    void CheckCallOver(Call& call);
    void ReportStatus(Call& call, const std::string& status);
    Call* FindCall(std::int32_t id);
    Call* FindCallByCallId(const std::string& callId);
    Dialog* FindDialog(Call& call, const std::string& tag);
    std::string DialogRequestUri(const Dialog& dialog) const;
    void AddDialogRoutes(const Dialog& dialog, sip::SipMessage& request) const;

    // Commands.
    void CommandSet(std::string rest);
    void CommandGet(std::string rest);

    // State, notifications and log, handed out once the outermost entry point returns.
    void UpdateState();
    void Notify(const std::string& text);
    void Log(const std::string& line);
    void Flush();
    struct EntryGuard;

    SipLine& owner_;
    SipAccount account_;
    SipLineEnvironment env_;
    std::string domain_;     // the server as it goes into our URIs
    std::string serverText_; // the server for the user ("192.0.2.1:5060")
    std::string local_;
    std::string serverSource_;
    bool configured_ = false;
    bool networkUp_ = false;
    std::string networkError_;
    bool shuttingDown_ = false;
    sip::SipStreamReader stream_;
    SipLineCounters counters_;

    // std::list also keeps every Tx& handed to a handler valid while new entries are pushed, which
    // a vector could not promise.
    std::list<Tx> transactions_; // a list: handlers add to it while it is walked
    // Keyed by Call::id, the same number Tx::callId carries.
    std::map<std::int32_t, Call> calls_;
    std::int32_t nextCallId_ = 1;

    // Registration.
    std::string regCallId_;
    std::string regFromTag_;
    std::uint32_t regCSeq_ = 0;
    std::uint32_t regExpires_ = 0; // asked for in the REGISTER under way
    AuthState regAuth_;
    int regIntervalRetries_ = 0;
    bool registered_ = false;
    bool regInFlight_ = false;
    bool regFailed_ = false;
    bool unregistered_ = false;
    // When the next REGISTER is due, -1 when none is scheduled.
    std::int64_t regNextAt_ = -1;

    // OPTIONS check.
    std::int64_t optionsNextAt_ = -1;
    std::int64_t optionsAnsweredAt_ = -1;
    bool optionsInFlight_ = false;
    bool optionsFailed_ = false;

    bool regAuthFailed_ = false;
    bool callAuthFailed_ = false;
    SipLineState state_ = SipLineState::NotConfigured;
    std::string lastOutcome_;

    // Nesting count of entry points, used by EntryGuard.
    int depth_ = 0;
    std::vector<std::string> pendingNotes_;
    std::vector<std::string> pendingOutcomes_;
    bool stateChanged_ = false;
};

} // namespace didud
