#pragma once
// HTTP digest authentication as SIP uses it (RFC 2617 with RFC 7616's rules for MD5): reading a
// challenge and computing the answer. MD5 only; qop "auth" when offered.

#include "sip/md5.h"
#include "sip/sip_challenge.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::string opaque;
    bool hasOpaque = false;
    bool qopAuth = false; // the server offered qop=auth: answer with qop, nc and cnonce
    bool stale = false;
};

// Reads a WWW-Authenticate or Proxy-Authenticate value. Nullopt when it is not a Digest
// challenge this line can answer (another scheme, another algorithm than MD5, a qop list
// without "auth", no nonce).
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

// The "response" value: MD5(HA1:nonce:nc:cnonce:qop:HA2), or MD5(HA1:nonce:HA2) without qop.
std::string DigestResponse(const DigestChallenge& challenge, const DigestRequest& request,
                           const Md5Hasher& md5);

// The whole Authorization / Proxy-Authorization value.
std::string DigestAuthorization(const DigestChallenge& challenge, const DigestRequest& request,
                                const Md5Hasher& md5);

} // namespace didud::sip
