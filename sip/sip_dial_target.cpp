/*
 * Decides whether typed text is a phone number or a SIP address, and builds the Request-URI from
 * it. A number may have a leading '+' and holds digits, '*' and '#', with '-', '.', '(' and ')' as
 * separators. Its blanks are removed by DialledForm, and it becomes the user part at the factory's
 * domain, with the separators dropped and '#' escaped. Anything else must be an address: either
 * with a sip: or sips: scheme, or user@host, which gains "sip:". An address may hold no blanks and
 * must parse as a SIP URI without headers. CheckDialTarget reports the first problem it finds, and
 * DialledUri builds a URI only for text already in dialled form.
 */
#include "sip/sip_dial_target.h"

#include "sip/sip_printable.h"
#include "sip/sip_text.h"
#include "sip/sip_uri.h"

namespace didud::sip {
namespace {

bool IsVisualSeparator(char c) {
    return c == '-' || c == '.' || c == '(' || c == ')';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!IsBlank(c)) {
            out.push_back(c);
        }
    }
    return out;
}

bool HasScheme(std::string_view text, std::string_view scheme) {
    // The text must be strictly longer than the scheme, so "sip:" on its own is not an address.
    return text.size() > scheme.size() && EqualsNoCase(text.substr(0, scheme.size()), scheme);
}

// A whole address: with its scheme, or user@host that gains "sip:". Nullopt when the text is
// not meant as one (no scheme, no '@').
std::optional<std::string> AddressForm(std::string_view target) {
    if (HasScheme(target, "sip:") || HasScheme(target, "sips:")) {
        return std::string(target);
    }
    if (target.find('@') != std::string_view::npos) {
        return "sip:" + std::string(target);
    }
    return std::nullopt;
}

} // namespace

bool IsDialable(std::string_view number) {
    // A lone '+' or an empty string fails, and so does anything over 40 characters. At least one
    // digit, '*' or '#' is needed, so "--" fails. "+44-20.7946" passes.
    std::size_t i = !number.empty() && number[0] == '+' ? 1 : 0;
    if (i == number.size() || number.size() > 40) {
        return false;
    }
    bool anyDigit = false;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') {
            anyDigit = true;
        } else if (!IsVisualSeparator(c)) {
            return false;
        }
    }
    return anyDigit;
}

// "+1-555#" becomes "+1555%23".
std::string DialledUserPart(std::string_view number) {
    std::string out;
    for (char c : number) {
        if (c == '#') {
            out += "%23";
        } else if (!IsVisualSeparator(c)) {
            out.push_back(c);
        }
    }
    return out;
}

std::string DialledForm(std::string_view typed) {
    std::string number = WithoutBlanks(typed);
    // Blanks are removed only when what remains is a number. Otherwise the text is kept as typed,
    // so that CheckDialTarget can report the blanks in an address.
    return IsDialable(number) ? number : std::string(typed);
}

DialTargetProblem CheckDialTarget(std::string_view typed) {
    if (typed.empty()) {
        // Empty text raises no problem here. DialledUri rejects it on its own.
        return DialTargetProblem::None;
    }
    for (char c : typed) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab is let through because blanks may be removed later or reported as Blank.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return DialTargetProblem::ControlCharacter;
        }
    }
    if (typed.size() > kMaxDialTargetLength) {
        return DialTargetProblem::TooLong;
    }
    if (!IsWellFormedUtf8(typed)) {
        return DialTargetProblem::NotText;
    }
    const std::string target = DialledForm(typed);
    if (IsDialable(target)) {
        return DialTargetProblem::None;
    }
    const auto address = AddressForm(target);
    if (!address) {
        return DialTargetProblem::NotAnAddress;
    }
    // The line takes the target as one word: only a written number may hold blanks.
    for (char c : target) {
        if (IsBlank(c)) {
            return DialTargetProblem::Blank;
        }
    }
    // Headers ("?subject=...") have no place in a Request-URI (RFC 3261 section 19.1.5).
    const auto uri = ParseSipUri(*address);
    return uri && uri->headers.empty() ? DialTargetProblem::None : DialTargetProblem::NotAnAddress;
}

std::string_view DialTargetProblemText(DialTargetProblem problem) {
    switch (problem) {
    case DialTargetProblem::None:
        return "";
    case DialTargetProblem::ControlCharacter:
        return "The number to call holds a control character";
    case DialTargetProblem::TooLong:
        return "The number to call is too long (128 bytes at most)";
    case DialTargetProblem::NotText:
        return "The number to call is not valid text";
    case DialTargetProblem::Blank:
        return "An address to call cannot hold blanks";
    case DialTargetProblem::NotAnAddress:
        return "Call a number, user@host or a sip: address";
    }
    return "";
}

std::optional<std::string> DialledUri(std::string_view target, const RequestFactory& factory) {
    // Text that DialledForm would still change is rejected. A number such as "030 12" must first
    // be passed through DialledForm, to become "03012".
    if (target.empty() || CheckDialTarget(target) != DialTargetProblem::None ||
        DialledForm(target) != target) {
        return std::nullopt;
    }
    if (IsDialable(target)) {
        return factory.UriAtDomain(DialledUserPart(target));
    }
    return AddressForm(target);
}

} // namespace didud::sip
