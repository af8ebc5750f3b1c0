/*
 * Turns an account's user name into the escaped user part of a SIP address, checks a user name
 * before it is accepted, and gives the dialog text for each problem found.
 */
#include "sip/sip_user_part.h"

#include "sip/sip_printable.h"

namespace didud::sip {
namespace {

// unreserved and user-unreserved of RFC 3261 section 25.
bool KeptInUserPart(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-_.!~*'()&=+$,;?/").find(c) != std::string_view::npos;
}

} // namespace

std::string EscapeUserPart(std::string_view user) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(user.size());
    for (char c : user) {
        if (KeptInUserPart(c)) {
            out.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        // The high and low four bits each pick an upper-case hex digit: the UTF-8 bytes 0xC3 0xA9
        // of "é" become "%C3%A9".
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    return out;
}

UserNameProblem CheckUserName(std::string_view user) {
    if (user.empty()) {
        return UserNameProblem::Empty;
    }
    for (char c : user) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is also below 0x20, so a tab at either edge is reported as a control character, and
        // BlankAtEdge is reached only for a space.
        if (byte < 0x20 || byte == 0x7F) {
            return UserNameProblem::ControlCharacter;
        }
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    if (isBlank(user.front()) || isBlank(user.back())) {
        return UserNameProblem::BlankAtEdge;
    }
    // The length counts bytes, so 43 three-byte UTF-8 characters (129 bytes) are already too long.
    if (user.size() > kMaxUserNameLength) {
        return UserNameProblem::TooLong;
    }
    // This runs last, so a name that is both too long and malformed is reported as TooLong.
    if (!IsWellFormedUtf8(user)) {
        return UserNameProblem::NotText;
    }
    return UserNameProblem::None;
}

std::string_view UserNameProblemText(UserNameProblem problem) {
    switch (problem) {
    case UserNameProblem::None:
        return "";
    case UserNameProblem::Empty:
        return "Enter the user name";
    case UserNameProblem::ControlCharacter:
        return "The user name holds a control character";
    case UserNameProblem::BlankAtEdge:
        return "The user name starts or ends with a blank";
    case UserNameProblem::TooLong:
        return "The user name is too long (128 bytes at most)";
    case UserNameProblem::NotText:
        return "The user name is not valid text";
    }
    // This is reached only for a value outside the listed enumerators, and it gives the same empty
    // text as None.
    return "";
}

} // namespace didud::sip
