#pragma once
// What the SIP line dials: "+" and the stored phone number, or the account's number to call as
// the user typed it (a home router's internal number such as "**9", an extension, a national
// number or a whole SIP address), and the Request-URI each becomes.

#include "sip/sip_request_factory.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace didud::sip {

// The longest number to call taken, in bytes of UTF-8.
inline constexpr std::size_t kMaxDialTargetLength = 128;

// A written number: an optional '+', then digits, '*' or '#', with the separators of a written
// number ("-", ".", "(", ")") between them; at most 40 characters.
bool IsDialable(std::string_view number);
// The number as the user part of a SIP URI: separators dropped, '#' escaped.
std::string DialledUserPart(std::string_view number);

// The target as the line receives it: a written number loses its blanks ("030 123456" ->
// "030123456"); anything else stays as typed.
std::string DialledForm(std::string_view typed);

enum class DialTargetProblem {
    None,             // dialable, or empty (the stored phone number is dialled)
    ControlCharacter, // C0 or DEL
    TooLong,          // over kMaxDialTargetLength bytes
    NotText,          // not well-formed UTF-8
    Blank,            // a blank in an address
    NotAnAddress,     // neither a number nor an address ("sip:", "sips:" or user@host) that parses
};

// Checks the text as typed in the phone-line dialog.
DialTargetProblem CheckDialTarget(std::string_view typed);

// The words for the phone-line dialog, in its style ("" for None).
std::string_view DialTargetProblemText(DialTargetProblem problem);

// The Request-URI (and To) for a target in its dialled form:
//   "+4930123", "**9", "1001"      -> "sip:<number>@<domain>" ('#' escaped)
//   "sip:me@example.org", "sips:…" -> as it is
//   "me@example.org"               -> "sip:me@example.org"
// Nullopt for what CheckDialTarget refuses, and for an empty target.
std::optional<std::string> DialledUri(std::string_view target, const RequestFactory& factory);

} // namespace didud::sip
