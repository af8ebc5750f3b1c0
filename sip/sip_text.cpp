/*
 * ASCII-only text helpers for the SIP readers: case folding, blank trimming, bounded decimal
 * parsing and character-class checks. Each function works byte by byte, so bytes of 0x80 and above
 * are never letters, digits or token characters, and case folding leaves them unchanged.
 */
#include "sip/sip_text.h"

#include <charconv>

namespace didud::sip {
namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '-':
    case '.':
    case '!':
    case '%':
    case '*':
    case '_':
    case '+':
    case '`':
    case '\'':
    case '~':
        return true;
    default:
        return false;
    }
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Texts of different lengths never compare equal, so the loop runs only on equal sizes; an
    // empty text equals only another empty one.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint32_t> ParseSmallNumber(std::string_view text) {
    // Blanks around the digits are allowed here. The cap of 10 characters matches the longest
    // 32-bit value, and from_chars reports out_of_range for a value such as 4294967296, which also
    // yields nullopt.
    text = TrimBlanks(text);
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // A sign, a second number or any trailing character stops from_chars early, so the end check
    // refuses "+5" and "5x".
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool IsToken(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!IsTokenChar(c)) {
            return false;
        }
    }
    return true;
}

bool HasControlOrBlank(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::uint16_t> ParsePortNumber(std::string_view text) {
    // Unlike ParseSmallNumber, this does not trim blanks, so " 80" fails. Five digits can reach
    // 99999, which is why 65535 is tested explicitly.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

} // namespace didud::sip
