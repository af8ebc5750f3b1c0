#pragma once
// The simulators' own small text helpers for their command lines and the texts they receive.

#include <optional>
#include <string>
#include <string_view>

namespace simkit {

std::string_view Trim(std::string_view text);

struct Split {
    std::string_view head; // first word
    std::string_view tail; // the rest, without the blanks that follow the word
};
// Splits off the first blank-separated word; leading blanks are skipped.
Split SplitWord(std::string_view text);

// A whole decimal number (or 0x-prefixed hex), optionally signed; nothing else around it.
std::optional<long long> ParseNumber(std::string_view text);

// on/off (also 1/0, yes/no, true/false).
std::optional<bool> ParseSwitch(std::string_view text);

} // namespace simkit
