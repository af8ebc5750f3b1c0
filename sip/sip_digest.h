#pragma once
// HTTP digest authentication as SIP uses it (RFC 7616 with RFC 8760 for SIP): reading a challenge
// and computing the answer. MD5 and SHA-256, each also in its "-sess" form; qop "auth" when
// offered.

#include "sip/digest_hash.h"
#include "sip/sip_challenge.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

struct DigestAlgorithm {
    HashAlgorithm hash = HashAlgorithm::Md5;
    bool session = false; // "-sess": A1 hashed again with the nonce and cnonce

    bool operator==(const DigestAlgorithm&) const = default;
};

// The algorithm a challenge names ("" is MD5, any case); nullopt for one this line does not know
// (SHA-512-256, anything else).
std::optional<DigestAlgorithm> DigestAlgorithmNamed(std::string_view name);
// "MD5", "MD5-sess", "SHA-256", "SHA-256-sess": the name the answer carries.
const char* DigestAlgorithmName(DigestAlgorithm algorithm);

struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::string opaque;
    bool hasOpaque = false;
    bool qopAuth = false; // the server offered qop=auth: answer with qop, nc and cnonce
    bool stale = false;
    DigestAlgorithm algorithm;
};

// Reads a WWW-Authenticate or Proxy-Authenticate value. Nullopt when it is not a Digest
// challenge this line can answer (another scheme, an algorithm it does not know, a qop list
// without "auth", a "-sess" algorithm without qop, no nonce).
std::optional<DigestChallenge> ParseDigestChallenge(std::string_view value);
// The same for a challenge already taken apart.
std::optional<DigestChallenge> AnswerableDigest(const SipChallenge& challenge);

struct DigestRequest {
    std::string_view user; // the authentication name
    std::string_view password;
    std::string_view method;
    std::string_view uri;
    std::string_view cnonce;
    std::uint32_t nc = 1;
};

// The "response" value: H(HA1:nonce:nc:cnonce:qop:HA2), or H(HA1:nonce:HA2) without qop, with H
// the challenge's hash.
std::string DigestResponse(const DigestChallenge& challenge, const DigestRequest& request,
                           const DigestHasher& hasher);

// The whole Authorization / Proxy-Authorization value.
std::string DigestAuthorization(const DigestChallenge& challenge, const DigestRequest& request,
                                const DigestHasher& hasher);

} // namespace didud::sip
