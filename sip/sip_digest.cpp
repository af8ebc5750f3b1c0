#include "sip/sip_digest.h"

#include "sip/sip_text.h"

#include <algorithm>
#include <cstdio>

namespace didud::sip {
namespace {

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string NonceCount(std::uint32_t nc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(nc));
    return text;
}

} // namespace

std::string Md5Hex(const Md5Hasher& md5, std::string_view data) {
    static constexpr char kHex[] = "0123456789abcdef";
    const Md5Digest digest = md5(data);
    std::string out;
    out.reserve(32);
    for (std::uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::optional<DigestChallenge> AnswerableDigest(const SipChallenge& challenge) {
    if (!challenge.IsDigest() || challenge.nonce.empty() ||
        (!challenge.algorithm.empty() && !EqualsNoCase(challenge.algorithm, "MD5")) ||
        (!challenge.qop.empty() && !challenge.Offers("auth"))) {
        return std::nullopt;
    }
    DigestChallenge c;
    c.realm = challenge.realm;
    c.nonce = challenge.nonce;
    c.hasOpaque = challenge.opaque.has_value();
    c.opaque = challenge.opaque.value_or("");
    c.qopAuth = challenge.Offers("auth");
    c.stale = challenge.stale;
    return c;
}

std::optional<DigestChallenge> ParseDigestChallenge(std::string_view value) {
    const auto challenge = ParseChallenge(value, false);
    return challenge ? AnswerableDigest(*challenge) : std::nullopt;
}

std::string DigestResponse(const DigestChallenge& c, const DigestRequest& r, const Md5Hasher& md5) {
    std::string a1;
    a1.append(r.user).append(":").append(c.realm).append(":").append(r.password);
    const std::string ha1 = Md5Hex(md5, a1);
    std::string a2;
    a2.append(r.method).append(":").append(r.uri);
    const std::string ha2 = Md5Hex(md5, a2);
    std::string kd = ha1 + ":" + c.nonce + ":";
    if (c.qopAuth) {
        kd.append(NonceCount(r.nc)).append(":").append(r.cnonce).append(":auth:");
    }
    kd.append(ha2);
    // The secrets never leave this function but as a hash.
    std::fill(a1.begin(), a1.end(), '\0');
    return Md5Hex(md5, kd);
}

std::string DigestAuthorization(const DigestChallenge& c, const DigestRequest& r,
                                const Md5Hasher& md5) {
    std::string v = "Digest username=" + Quoted(r.user) + ", realm=" + Quoted(c.realm) +
                    ", nonce=" + Quoted(c.nonce) + ", uri=" + Quoted(r.uri) +
                    ", response=" + Quoted(DigestResponse(c, r, md5)) + ", algorithm=MD5";
    if (c.qopAuth) {
        v += ", cnonce=" + Quoted(r.cnonce) + ", qop=auth, nc=" + NonceCount(r.nc);
    }
    if (c.hasOpaque) {
        v += ", opaque=" + Quoted(c.opaque);
    }
    return v;
}

} // namespace didud::sip
