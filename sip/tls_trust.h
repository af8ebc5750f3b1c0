#pragma once
// Trusting the server's certificate over TLS: the pin the user stored (the certificate's SHA-256
// as 64 hex digits, case ignored, colons between bytes allowed), its fingerprint as the user is
// shown it, and the verdict on a certificate from what the platform's chain check said.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The 32 bytes of a pin; nullopt for anything else (an empty text included).
std::optional<Sha256Digest> ParseTlsPin(std::string_view text);

// An empty pin means none; any other text must parse.
inline bool IsValidTlsPin(std::string_view text) {
    return text.empty() || ParseTlsPin(text).has_value();
}

// "AB:CD:..." (upper case, colons between bytes), as certificate viewers show it.
std::string FingerprintText(const Sha256Digest& digest);

// True when `pin` names exactly the certificate whose SHA-256 is `fingerprint`.
bool PinMatches(std::string_view pin, const Sha256Digest& fingerprint);

// What the platform's chain check found: the chain ends in a trusted root and names the server,
// or not.
enum class ChainCheck { Trusted, NotTrusted, OtherName };

// The outcome of the certificate check, in the words the user sees.
enum class TlsFailure { None, NotTrusted, OtherName, HandshakeFailed };

inline constexpr const char* CertificateNotTrustedText = "certificate not trusted";
inline constexpr const char* CertificateOtherNameText = "certificate is for another name";
inline constexpr const char* TlsHandshakeFailedText = "TLS handshake failed";

// The words of a failure; empty for None.
const char* TlsFailureText(TlsFailure failure);

// A certificate that chains to a trusted root and names the server is taken; so is the one the
// pin names, whatever its chain. Any other is refused with the chain's reason: a pinned server
// that shows a changed certificate is refused again.
TlsFailure JudgeCertificate(ChainCheck chain, const Sha256Digest& fingerprint,
                            std::string_view pin);

// Whether the Test call should offer to trust the certificate it was refused.
inline bool CanBePinned(TlsFailure failure) {
    return failure == TlsFailure::NotTrusted || failure == TlsFailure::OtherName;
}

} // namespace didud::sip
