#pragma once
// The account's user name as the user part of our SIP address (RFC 3261 section 25), and what no
// account can hold (for the phone-line dialog to refuse).

#include <cstddef>
#include <string>
#include <string_view>

namespace didud::sip {

// The longest user name taken, in bytes of UTF-8.
inline constexpr std::size_t kMaxUserNameLength = 128;

// The user name as it goes on the wire: unreserved characters and & = + $ , ; ? / kept, every
// other byte (including '%' and '@') written as %XX with upper-case hex digits.
//   "alice"             -> "alice"
//   "alice@example.com" -> "alice%40example.com"
std::string EscapeUserPart(std::string_view user);

enum class UserNameProblem {
    None,
    Empty,
    ControlCharacter, // C0 or DEL
    BlankAtEdge,      // starts or ends with a blank: a slip of the keyboard, no account has it
    TooLong,          // over kMaxUserNameLength bytes
    NotText,          // not well-formed UTF-8
};

UserNameProblem CheckUserName(std::string_view user);

// The words for the phone-line dialog, in its style ("" for None).
std::string_view UserNameProblemText(UserNameProblem problem);

} // namespace didud::sip
