#pragma once
// The word splitter of the Skype text protocol.

#include <string>
#include <string_view>

namespace didud {

// Separator sets used by the protocol: blanks everywhere, blanks and commas in search results.
inline constexpr std::string_view kSkypeBlank = " ";
inline constexpr std::string_view kSkypeBlankOrComma = " ,";

// Takes the first word of `Text` into `Token`: separators in front of it are skipped, the word is
// the run of non-separators that follows, and the separators right behind it are dropped.
// `Text` keeps the rest unchanged, inner and trailing separators included. `Separators` is a set
// of byte values, given as the bytes of a string.
void NextToken(std::string& Text, std::string_view Separators, std::string& Token);

} // namespace didud
