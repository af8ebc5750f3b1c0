/*
 * Small parsers over string_view for command lines and received texts: trimming, splitting off the
 * first word, and reading numbers and on/off switches. Blanks are space, tab, CR and LF. The
 * results are views into the caller's text, so that text must outlive them.
 */
#include "tools/simkit/words.h"

#include <charconv>

namespace simkit {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// "  ringdelay   500 " gives head "ringdelay" and tail "500 ", so blanks after the tail's content
// stay. An all-blank text gives two empty views.
Split SplitWord(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) {
        ++i;
    }
    Split split{text.substr(start, i - start), {}};
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    split.tail = text.substr(i);
    return split;
}

std::optional<long long> ParseNumber(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // Hex needs at least one digit after the prefix: "0x1F" gives 31, while "0x" alone is read as
    // decimal and rejected.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Everything left must be digits: "12ms" and "- 5" fail, and so does a sign on its own.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<bool> ParseSwitch(std::string_view text) {
    text = Trim(text);
    // Matching is exact and case-sensitive after trimming: "on" and " yes " are accepted, but "ON"
    // is not.
    for (const std::string_view yes : {"on", "1", "yes", "true"}) {
        if (text == yes) {
            return true;
        }
    }
    for (const std::string_view no : {"off", "0", "no", "false"}) {
        if (text == no) {
            return false;
        }
    }
    return std::nullopt;
}

} // namespace simkit
