/*
 * Answers a 401 or 407 with digest credentials. OffersByRealm groups the response's challenges by
 * realm and keeps, for each realm, the first one AnswerableDigest accepts. Answer refuses when any
 * realm has none, records each new realm in realms_, and tells a repeated challenge for a known
 * realm apart from a stale nonce. Authorize then rewrites the request's authorization headers for
 * every realm kept and counts nc per realm, so the same ChallengeState has to serve each retry of
 * one request.
 */
#include "sip/sip_auth.h"

#include "sip/sip_printable.h"

#include <algorithm>
#include <optional>

namespace didud::sip {
namespace {

// Stale nonces answered in a row for one realm before the chain gives up.
constexpr int kStaleAnswersMax = 3;
// What of a refused offer goes into the words, at most.
constexpr std::size_t kOfferedTextMax = 60;

// The challenges a response offers one realm, in the order they came.
struct RealmOffer {
    std::string realm;
    std::optional<DigestChallenge> answer; // the topmost one the line can answer
    std::string offered;                   // every algorithm named, for the words
};

std::vector<RealmOffer> OffersByRealm(const std::vector<SipChallenge>& challenges, bool proxy) {
    std::vector<RealmOffer> offers;
    for (const SipChallenge& challenge : challenges) {
        // Only digest challenges whose proxy flag matches the status count.
        if (challenge.proxy != proxy || !challenge.IsDigest()) {
            continue;
        }
        auto offer = std::find_if(offers.begin(), offers.end(),
                                  [&](const RealmOffer& o) { return o.realm == challenge.realm; });
        if (offer == offers.end()) {
            offer = offers.insert(offers.end(), RealmOffer{challenge.realm, std::nullopt, {}});
        }
        // A challenge without an algorithm is named MD5; an offer of "SHA-256" followed by one
        // with no algorithm reads "SHA-256, MD5".
        const std::string name = challenge.algorithm.empty() ? "MD5" : challenge.algorithm;
        offer->offered += (offer->offered.empty() ? "" : ", ") + name;
        // The first answerable challenge of a realm wins, so the server's order is kept.
        if (!offer->answer) {
            offer->answer = AnswerableDigest(challenge);
        }
    }
    return offers;
}

} // namespace

std::string UnknownAlgorithmText(const std::string& algorithms) {
    return "The server asks for a digest this line cannot make (" + algorithms + ")";
}

ChallengeState::Result ChallengeState::Answer(const ReceivedMessage& response, SipMessage& request,
                                              const Credentials& credentials) {
    const bool proxy = response.Status() == 407;
    if (!proxy && response.Status() != 401) {
        return Result::CannotAnswer;
    }
    const std::vector<RealmOffer> offers = OffersByRealm(response.challenges, proxy);
    if (offers.empty() || !credentials.hash) {
        return Result::CannotAnswer;
    }
    std::vector<DigestChallenge> challenges;
    for (const RealmOffer& offer : offers) {
        if (!offer.answer) {
            // The request cannot get through without this realm's answer.
            unknownAlgorithms_ = PrintableText(offer.offered.substr(0, kOfferedTextMax));
            return Result::UnknownAlgorithm;
        }
        challenges.push_back(*offer.answer);
    }
    for (const DigestChallenge& c : challenges) {
        const auto known = std::find_if(realms_.begin(), realms_.end(), [&](const Realm& r) {
            return r.proxy == proxy && r.challenge.realm == c.realm;
        });
        if (known == realms_.end()) {
            realms_.push_back(Realm{proxy, c, 0, 0});
            continue;
        }
        // A realm already answered that is challenged again without stale means the nonce was
        // accepted but the name or password was not.
        if (!c.stale) {
            return Result::WrongCredentials;
        }
        // The fourth stale nonce in a row for one realm ends the chain, so a server that keeps
        // answering stale cannot loop forever.
        if (++known->staleAnswers > kStaleAnswersMax) {
            return Result::CannotAnswer;
        }
        known->challenge = c;
        // A fresh nonce starts its count again, so the next header carries nc=1.
        known->nc = 0;
    }
    Authorize(request, credentials);
    return Result::Answered;
}

void ChallengeState::Authorize(SipMessage& request, const Credentials& credentials) {
    // Old headers are removed first so a retry never carries two answers for one realm.
    request.Remove("Authorization");
    request.Remove("Proxy-Authorization");
    for (Realm& realm : realms_) {
        DigestRequest r;
        // Without a cnonce source, the fixed "0" is sent.
        const std::string cnonce = credentials.newCnonce ? credentials.newCnonce() : "0";
        r.user = credentials.user;
        r.password = credentials.password;
        r.method = request.method;
        r.uri = request.uri;
        r.cnonce = cnonce;
        // Each Authorize call raises nc by one for every realm, so later calls with the same nonce
        // send nc=2, 3 and so on.
        r.nc = ++realm.nc;
        request.Add(realm.proxy ? "Proxy-Authorization" : "Authorization",
                    DigestAuthorization(realm.challenge, r, credentials.hash));
    }
}

} // namespace didud::sip
