/*
 * Reads digest challenges and computes the answer to them. AnswerableDigest keeps only the
 * challenges this code can answer, and the table maps algorithm names both ways. DigestResponse
 * builds HA1, HA2 and the final hash with the caller's hasher, which this file only hex-encodes.
 * DigestAuthorization puts that hash and the other fields into one header value.
 */
#include "sip/sip_digest.h"

#include "sip/sip_text.h"

#include <algorithm>
#include <cstdio>

namespace didud::sip {
namespace {

struct NamedAlgorithm {
    const char* name;
    DigestAlgorithm algorithm;
};

// RFC 7616 section 3.3's algorithms, less SHA-512-256 (no platform hash for it here).
constexpr NamedAlgorithm kAlgorithms[] = {
    {"MD5", {HashAlgorithm::Md5, false}},
    {"MD5-sess", {HashAlgorithm::Md5, true}},
    {"SHA-256", {HashAlgorithm::Sha256, false}},
    {"SHA-256-sess", {HashAlgorithm::Sha256, true}},
};

// A backslash goes before each '"' and '\': a"b becomes "a\"b".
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

// Eight lower-case hex digits, zero-padded: 1 becomes "00000001" and 255 becomes "000000ff". The
// nine-byte buffer holds the digits and the terminator.
std::string NonceCount(std::uint32_t nc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(nc));
    return text;
}

} // namespace

// 32 bytes for SHA-256; every other value is treated as MD5's 16.
std::size_t HashSize(HashAlgorithm algorithm) {
    return algorithm == HashAlgorithm::Sha256 ? 32 : 16;
}

// Each byte becomes two lower-case hex digits, high nibble first: 0xA5 becomes "a5".
std::string HashHex(const DigestHasher& hasher, HashAlgorithm algorithm, std::string_view data) {
    static constexpr char kHex[] = "0123456789abcdef";
    const HashValue value = hasher(algorithm, data);
    std::string out;
    out.reserve(value.size() * 2);
    for (std::uint8_t b : value) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::optional<DigestAlgorithm> DigestAlgorithmNamed(std::string_view name) {
    if (name.empty()) {
        // No algorithm parameter means the default DigestAlgorithm, plain MD5.
        return DigestAlgorithm{};
    }
    for (const NamedAlgorithm& known : kAlgorithms) {
        if (EqualsNoCase(name, known.name)) {
            return known.algorithm;
        }
    }
    return std::nullopt;
}

const char* DigestAlgorithmName(DigestAlgorithm algorithm) {
    for (const NamedAlgorithm& known : kAlgorithms) {
        if (known.algorithm == algorithm) {
            return known.name;
        }
    }
    // A combination that is not in the table is named MD5.
    return "MD5";
}

std::optional<DigestChallenge> AnswerableDigest(const SipChallenge& challenge) {
    const auto algorithm = DigestAlgorithmNamed(challenge.algorithm);
    const bool qopAuth = challenge.Offers("auth");
    // Refused: another scheme, no nonce, an unknown algorithm, a qop list without "auth" (only
    // auth-int, for example), or a -sess algorithm with no qop, since the cnonce it hashes is sent
    // only with qop.
    if (!challenge.IsDigest() || challenge.nonce.empty() || !algorithm ||
        (!challenge.qop.empty() && !qopAuth) || (algorithm->session && !qopAuth)) {
        return std::nullopt;
    }
    DigestChallenge c;
    c.realm = challenge.realm;
    c.nonce = challenge.nonce;
    // Kept apart from the text, so an opaque that is present but empty is still echoed.
    c.hasOpaque = challenge.opaque.has_value();
    c.opaque = challenge.opaque.value_or("");
    c.qopAuth = qopAuth;
    c.stale = challenge.stale;
    c.algorithm = *algorithm;
    return c;
}

std::optional<DigestChallenge> ParseDigestChallenge(std::string_view value) {
    const auto challenge = ParseChallenge(value, false);
    return challenge ? AnswerableDigest(*challenge) : std::nullopt;
}

std::string DigestResponse(const DigestChallenge& c, const DigestRequest& r,
                           const DigestHasher& hasher) {
    const HashAlgorithm h = c.algorithm.hash;
    std::string a1;
    a1.append(r.user).append(":").append(c.realm).append(":").append(r.password);
    std::string ha1 = HashHex(hasher, h, a1);
    // The secrets never leave this function but as a hash.
    std::fill(a1.begin(), a1.end(), '\0');
    if (c.algorithm.session) {
        // -sess: HA1 = H(H(user:realm:password):nonce:cnonce).
        ha1 = HashHex(hasher, h, ha1 + ":" + c.nonce + ":" + std::string(r.cnonce));
    }
    std::string a2;
    a2.append(r.method).append(":").append(r.uri);
    const std::string ha2 = HashHex(hasher, h, a2);
    std::string kd = ha1 + ":" + c.nonce + ":";
    if (c.qopAuth) {
        // With qop, nc, cnonce and "auth" come between the nonce and HA2, for example
        // "ha1:nonce:00000001:cn:auth:ha2".
        kd.append(NonceCount(r.nc)).append(":").append(r.cnonce).append(":auth:");
    }
    kd.append(ha2);
    return HashHex(hasher, h, kd);
}

std::string DigestAuthorization(const DigestChallenge& c, const DigestRequest& r,
                                const DigestHasher& hasher) {
    std::string v = "Digest username=" + Quoted(r.user) + ", realm=" + Quoted(c.realm) +
                    ", nonce=" + Quoted(c.nonce) + ", uri=" + Quoted(r.uri) +
                    ", response=" + Quoted(DigestResponse(c, r, hasher)) +
                    ", algorithm=" + DigestAlgorithmName(c.algorithm);
    // These fields are sent only under qop, matching what went into the response hash.
    if (c.qopAuth) {
        v += ", cnonce=" + Quoted(r.cnonce) + ", qop=auth, nc=" + NonceCount(r.nc);
    }
    if (c.hasOpaque) {
        v += ", opaque=" + Quoted(c.opaque);
    }
    return v;
}

} // namespace didud::sip
