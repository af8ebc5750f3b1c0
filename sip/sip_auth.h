#pragma once
// The challenges of one request chain (a REGISTER and its repeats, an INVITE and its repeats, a
// BYE) and the answers to them (RFC 3261 section 22). Each realm is answered once; a proxy and
// the server behind it may each challenge, and every new request of the chain carries all the
// credentials gathered so far. Only a second challenge for a realm already answered, with a
// nonce that is not stale, means the user name or password is wrong. When a response offers a
// realm several challenges (MD5 and SHA-256, say), the topmost one this line can answer is
// taken (RFC 8760 section 2.4); a realm offering none it can answer ends the chain.

#include "sip/digest_hash.h"
#include "sip/sip_account.h"
#include "sip/sip_digest.h"
#include "sip/sip_message.h"
#include "sip/sip_received.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace didud::sip {

struct Credentials {
    std::string user; // the authentication name
    std::string password;
    DigestHasher hash;
    std::function<std::string()> newCnonce;

    // The clear password does not outlive its holder in freed memory.
    ~Credentials() { WipeText(password); }
};

class ChallengeState {
public:
    enum class Result {
        Answered,
        WrongCredentials,
        CannotAnswer,
        UnknownAlgorithm, // a realm offers only algorithms the line does not know
    };

    // Reads the 401/407 `response` to `request` and, when it can be answered, puts every
    // credential gathered so far into `request` (the caller then sends it with a new CSeq).
    Result Answer(const ReceivedMessage& response, SipMessage& request,
                  const Credentials& credentials);
    // Puts the credentials gathered so far into another request of the chain.
    void Authorize(SipMessage& request, const Credentials& credentials);
    // True once any challenge has been answered.
    bool UsedCredentials() const { return !realms_.empty(); }
    // After UnknownAlgorithm: what that realm offered ("SHA-512-256"), for the log and the user.
    const std::string& UnknownAlgorithms() const { return unknownAlgorithms_; }

private:
    struct Realm {
        bool proxy = false;
        DigestChallenge challenge;
        std::uint32_t nc = 0;
        int staleAnswers = 0;
    };
    std::vector<Realm> realms_;
    std::string unknownAlgorithms_;
};

// The words for a chain ended by UnknownAlgorithm: "The server asks for a digest this line
// cannot make (SHA-512-256)".
std::string UnknownAlgorithmText(const std::string& algorithms);

} // namespace didud::sip
