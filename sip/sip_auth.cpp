#include "sip/sip_auth.h"

#include <algorithm>

namespace didud::sip {
namespace {

// Stale nonces answered in a row for one realm before the chain gives up.
constexpr int kStaleAnswersMax = 3;

} // namespace

ChallengeState::Result ChallengeState::Answer(const ReceivedMessage& response, SipMessage& request,
                                              const Credentials& credentials) {
    const bool proxy = response.Status() == 407;
    if (!proxy && response.Status() != 401) {
        return Result::CannotAnswer;
    }
    std::vector<DigestChallenge> challenges;
    for (const SipChallenge& challenge : response.challenges) {
        if (challenge.proxy == proxy) {
            if (auto c = AnswerableDigest(challenge)) {
                challenges.push_back(std::move(*c));
            }
        }
    }
    if (challenges.empty() || !credentials.md5) {
        return Result::CannotAnswer;
    }
    for (const DigestChallenge& c : challenges) {
        const auto known = std::find_if(realms_.begin(), realms_.end(), [&](const Realm& r) {
            return r.proxy == proxy && r.challenge.realm == c.realm;
        });
        if (known == realms_.end()) {
            realms_.push_back(Realm{proxy, c, 0, 0});
            continue;
        }
        if (!c.stale) {
            return Result::WrongCredentials;
        }
        if (++known->staleAnswers > kStaleAnswersMax) {
            return Result::CannotAnswer;
        }
        known->challenge = c;
        known->nc = 0;
    }
    Authorize(request, credentials);
    return Result::Answered;
}

void ChallengeState::Authorize(SipMessage& request, const Credentials& credentials) {
    request.Remove("Authorization");
    request.Remove("Proxy-Authorization");
    for (Realm& realm : realms_) {
        DigestRequest r;
        const std::string cnonce = credentials.newCnonce ? credentials.newCnonce() : "0";
        r.user = credentials.user;
        r.password = credentials.password;
        r.method = request.method;
        r.uri = request.uri;
        r.cnonce = cnonce;
        r.nc = ++realm.nc;
        request.Add(realm.proxy ? "Proxy-Authorization" : "Authorization",
                    DigestAuthorization(realm.challenge, r, credentials.md5));
    }
}

} // namespace didud::sip
