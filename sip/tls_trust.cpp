/*
 * Parses a user's stored SHA-256 certificate pin into 32 bytes, prints a digest back as
 * colon-separated upper-case hex, and combines the platform's chain check with the pin into one
 * verdict. JudgeCertificate goes through PinMatches, which parses the pin again on every call. An
 * empty or malformed pin therefore never matches, and the verdict falls back to the chain's own
 * reason.
 */
#include "sip/tls_trust.h"

namespace didud::sip {
namespace {

// Gives the value of one hex digit in either case, and -1 for any other character, which the
// caller treats as a parse failure.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<Sha256Digest> ParseTlsPin(std::string_view text) {
    // Either 64 digits in a row or 32 pairs with a colon between each two: nothing in between.
    const bool colons = text.size() == 32 * 3 - 1;
    // 32 * 3 - 1 is 95: two digits per byte plus 31 colons. Any other length, 0 included, is
    // refused before indexing, so text[at + 1] below never goes past the end.
    if (text.size() != 64 && !colons) {
        return std::nullopt;
    }
    Sha256Digest digest{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // In colon form every byte after the first must be preceded by exactly one colon. For
        // "AB:cd...", digest[0] is 0xAB, then at is 2 and holds ':', and digest[1] becomes 0xCD.
        if (colons && i > 0) {
            if (text[at] != ':') {
                return std::nullopt;
            }
            ++at;
        }
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // Worked example: 'A' gives high 10 and 'b' gives low 11, so 10 * 16 + 11 = 171 = 0xAB.
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
        at += 2;
    }
    return digest;
}

std::string FingerprintText(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digest.size() * 3);
    for (const std::uint8_t byte : digest) {
        // The colon goes before every byte but the first, so the 32 bytes always give 95
        // characters, within the 96 reserved.
        if (!text.empty()) {
            text.push_back(':');
        }
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

bool PinMatches(std::string_view pin, const Sha256Digest& fingerprint) {
    const auto pinned = ParseTlsPin(pin);
    // A pin that does not parse, the empty pin included, yields nullopt and so never matches.
    return pinned && *pinned == fingerprint;
}

const char* TlsFailureText(TlsFailure failure) {
    switch (failure) {
    case TlsFailure::None:
        return "";
    case TlsFailure::NotTrusted:
        return CertificateNotTrustedText;
    case TlsFailure::OtherName:
        return CertificateOtherNameText;
    case TlsFailure::HandshakeFailed:
        return TlsHandshakeFailedText;
    }
    // Reached only for a value outside the named enumerators, which gets the handshake text.
    return TlsHandshakeFailedText;
}

TlsFailure JudgeCertificate(ChainCheck chain, const Sha256Digest& fingerprint,
                            std::string_view pin) {
    // A trusted chain wins without looking at the pin. Otherwise a pin equal to this certificate's
    // fingerprint accepts it, even when the chain is untrusted or names another host.
    if (chain == ChainCheck::Trusted || PinMatches(pin, fingerprint)) {
        return TlsFailure::None;
    }
    // A Trusted chain never reaches here; OtherName keeps its own reason and everything else is
    // NotTrusted.
    return chain == ChainCheck::OtherName ? TlsFailure::OtherName : TlsFailure::NotTrusted;
}

} // namespace didud::sip
