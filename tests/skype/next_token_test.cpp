#include "skype/next_token.h"

#include <gtest/gtest.h>

#include <string>

namespace didud {
namespace {

struct TokenCase {
    const char* text;
    const char* separators;
    const char* token;
    const char* rest;
};

class NextTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(NextTokenTest, SplitsOffTheFirstWord) {
    const TokenCase& c = GetParam();
    std::string text = c.text;
    std::string token = "stale";
    NextToken(text, c.separators, token);
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(text, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextTokenTest,
    ::testing::Values(
        // Leading separators skipped, the ones behind the word dropped, the rest kept as is.
        TokenCase{"  CALL 12  STATUS  RINGING ", " ", "CALL", "12  STATUS  RINGING "},
        TokenCase{"CALL 1204 STATUS RINGING", " ", "CALL", "1204 STATUS RINGING"},
        TokenCase{"PONG", " ", "PONG", ""}, TokenCase{"PONG   ", " ", "PONG", ""},
        TokenCase{"", " ", "", ""}, TokenCase{"    ", " ", "", ""},
        TokenCase{"First  Last ", " ", "First", "Last "},
        // Only the given bytes separate: tabs and commas are word bytes under {space}.
        TokenCase{"a\tb c", " ", "a\tb", "c"}, TokenCase{"a,b c", " ", "a,b", "c"},
        // Search results split at blanks and commas.
        TokenCase{"a,b, c", " ,", "a", "b, c"}, TokenCase{", ,a", " ,", "a", ""},
        TokenCase{"b, c", " ,", "b", "c"}, TokenCase{" , ", " ,", "", ""},
        // High bytes are ordinary word bytes.
        TokenCase{"\xC3\xA9t\xC3\xA9 x", " ", "\xC3\xA9t\xC3\xA9", "x"}));

TEST(NextToken, RepeatedCallsWalkTheWords) {
    std::string text = "USERS a,b, c";
    std::string token;
    std::string words;
    NextToken(text, " ", token);
    EXPECT_EQ(token, "USERS");
    for (NextToken(text, " ,", token); !token.empty(); NextToken(text, " ,", token)) {
        words += "<" + token + ">";
    }
    EXPECT_EQ(words, "<a><b><c>");
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace didud
