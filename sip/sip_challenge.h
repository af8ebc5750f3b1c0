#pragma once
// A WWW-Authenticate or Proxy-Authenticate value taken apart (RFC 3261 section 22, RFC 7616):
// the scheme and the parameters the line needs to answer it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace didud::sip {

struct SipChallenge {
    bool proxy = false; // from Proxy-Authenticate (a 407); else WWW-Authenticate (a 401)
    std::string scheme; // as written: "Digest"
    std::string realm;
    std::string nonce;
    std::optional<std::string> opaque;
    std::string algorithm;        // as written; "" when absent (MD5 then)
    std::vector<std::string> qop; // the qop options offered, in order ("auth", "auth-int")
    bool stale = false;           // stale=true, any case

    bool IsDigest() const;
    bool Offers(std::string_view qopOption) const;
};

// Nullopt on a value that is not "scheme auth-param *(, auth-param)" with well-formed
// parameters (an unclosed quote, a parameter without '=').
std::optional<SipChallenge> ParseChallenge(std::string_view value, bool proxy);

} // namespace didud::sip
