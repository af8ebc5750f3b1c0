#pragma once
// Small text rules the SIP readers share: ASCII case, blanks, numbers and tokens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

// Case-insensitive comparison of ASCII texts.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Text without leading and trailing blanks (space and tab).
std::string_view TrimBlanks(std::string_view text);

// A decimal number that fits 32 bits (Expires, CSeq, Content-Length), nullopt otherwise.
std::optional<std::uint32_t> ParseSmallNumber(std::string_view text);

// A token of RFC 3261 section 25 (method, header name, parameter name): one or more of
// alphanumerics and - . ! % * _ + ` ' ~
bool IsToken(std::string_view text);

// Whether the text holds a blank, a control character (C0, DEL) or a space.
bool HasControlOrBlank(std::string_view text);

bool IsHexDigit(char c);

// A port number: 1 to 5 digits, at most 65535 (0 included), nothing else.
std::optional<std::uint16_t> ParsePortNumber(std::string_view text);

// The text in lower case (ASCII letters only).
std::string ToLowerAscii(std::string_view text);

} // namespace didud::sip
