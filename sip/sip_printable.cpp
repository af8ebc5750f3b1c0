/*
 * Walks text one UTF-8 sequence at a time through a strict decoder, either replacing controls and
 * ill-formed bytes with '?' or only checking that every sequence decodes.
 */
#include "sip/sip_printable.h"

#include <cstdint>

namespace didud::sip {
namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point, or 0 when the bytes
// there are not one (overlong forms, surrogates and values over U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0x80 to 0xBF are
    // continuation bytes, so all of these fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
    }
    // Example: E2 80 A8 accumulates 0x2, then 0x80, then 0x2028; E0 80 80 gives 0, below the 0x800
    // minimum, so it is refused as overlong.
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Works on decoded code points, so C1 controls are those encoded as C2 80 to C2 9F; raw bytes 0x80
// to 0x9F already fail decoding.
bool IsControl(std::uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

} // namespace

std::string PrintableText(std::string_view peerText) {
    std::string out;
    out.reserve(peerText.size());
    std::size_t at = 0;
    while (at < peerText.size()) {
        std::uint32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(peerText, at, codePoint);
        // Skipping a single byte means a truncated E2 80 at the end of the text becomes two '?',
        // one per byte.
        if (length == 0) {
            out.push_back('?');
            ++at;
            continue;
        }
        if (IsControl(codePoint)) {
            out.push_back('?');
        } else {
            out.append(peerText.substr(at, length));
        }
        at += length;
    }
    return out;
}

bool IsWellFormedUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, at, codePoint);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace didud::sip
