/*
 * Takes the first word off a text with three forward scans and one erase of everything consumed.
 */
#include "skype/next_token.h"

namespace didud {

void NextToken(std::string& Text, std::string_view Separators, std::string& Token) {
    const auto isSeparator = [&](char c) { return Separators.find(c) != std::string_view::npos; };
    std::size_t i = 0;
    const std::size_t end = Text.size();
    while (i < end && isSeparator(Text[i])) {
        ++i;
    }
    const std::size_t wordStart = i;
    while (i < end && !isSeparator(Text[i])) {
        ++i;
    }
    // Example: "  CALL 12" yields "CALL" and leaves "12"; an all-separator text yields an empty
    // Token and an empty Text.
    Token.assign(Text, wordStart, i - wordStart);
    while (i < end && isSeparator(Text[i])) {
        ++i;
    }
    Text.erase(0, i);
}

} // namespace didud
