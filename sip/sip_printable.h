#pragma once
// Text a peer sent (a reason phrase, a display name, a call's outcome) made safe to write into the
// log or show on screen: it can neither start a line of its own nor carry invisible controls.

#include <string>
#include <string_view>

namespace didud::sip {

// Each control character (C0 including CR, LF and TAB; DEL; C1; U+2028 and U+2029) and each
// byte that is not part of well-formed UTF-8 becomes '?'. Everything else is kept as it is.
std::string PrintableText(std::string_view peerText);

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing over
// U+10FFFF).
bool IsWellFormedUtf8(std::string_view text);

} // namespace didud::sip
