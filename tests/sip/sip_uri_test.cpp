// SIP URIs: taking them apart, comparing them as registrars expect, and the account's user name
// as the user part of our address.

#include "sip/sip_uri.h"
#include "sip/sip_user_part.h"

#include <gtest/gtest.h>

#include <string>

namespace didud::sip {
namespace {

// Each row gives a URI text and what ParseSipUri should yield. The fields after `valid` are
// checked only for rows that parse, so invalid rows leave them empty or zero.
struct UriCase {
    const char* text;
    bool valid;
    bool secure;
    const char* user;
    const char* host;
    int port; // 0: none
    // The number of `;name[=value]` parameters after the host part.
    std::size_t params;
    // The number of `?`/`&` headers that end the URI.
    std::size_t headers;
};

// The user part is kept exactly as written: it stays escaped ("alice%40home"), and it keeps a
// `;phone-context` that comes before the `@`. A password after the colon is not part of `user`.
// Brackets are stripped from an IPv6 host, and the scheme is matched without regard to case. A
// port must be decimal and at most 65535. An empty parameter, a parameter without a value, a
// header without a value, a blank, a broken escape and a second `@` each make the text invalid.
const UriCase kUris[] = {
    {"sip:alice@example.net", true, false, "alice", "example.net", 0, 0, 0},
    {"SIPS:alice:secret@example.net:5061", true, true, "alice", "example.net", 5061, 0, 0},
    {"sip:example.net;lr", true, false, "", "example.net", 0, 1, 0},
    {"sip:+4930123;phone-context=x@10.0.0.1:5080;user=phone", true, false,
     "+4930123;phone-context=x", "10.0.0.1", 5080, 1, 0},
    {"sip:alice%40home@[2001:db8::7]:5062;transport=tcp;ob", true, false, "alice%40home",
     "2001:db8::7", 5062, 2, 0},
    {"sip:b@h?subject=project%20x&priority=urgent", true, false, "b", "h", 0, 0, 2},
    {"tel:+4930123", false, false, "", "", 0, 0, 0},
    {"sip:", false, false, "", "", 0, 0, 0},
    {"sip:@host", false, false, "", "", 0, 0, 0},
    {"sip:a@", false, false, "", "", 0, 0, 0},
    {"sip:a@host:0x50", false, false, "", "", 0, 0, 0},
    {"sip:a@host:65536", false, false, "", "", 0, 0, 0},
    {"sip:a b@host", false, false, "", "", 0, 0, 0},
    {"sip:a%4@host", false, false, "", "", 0, 0, 0},
    {"sip:a@host;", false, false, "", "", 0, 0, 0},
    {"sip:a@host;x=", false, false, "", "", 0, 0, 0},
    {"sip:a@[::1", false, false, "", "", 0, 0, 0},
    {"sip:a@b@host", false, false, "", "", 0, 0, 0},
    {"sip:a@host?novalue", false, false, "", "", 0, 0, 0},
};

// The validity check is an ASSERT, so the first row that parses when it should not (or the
// reverse) stops the loop before any field is read from an empty optional.
TEST(SipUri, ParseTable) {
    for (const UriCase& c : kUris) {
        const auto uri = ParseSipUri(c.text);
        ASSERT_EQ(uri.has_value(), c.valid) << c.text;
        if (!uri) {
            continue;
        }
        EXPECT_EQ(uri->secure, c.secure) << c.text;
        EXPECT_EQ(uri->user, c.user) << c.text;
        EXPECT_EQ(uri->host, c.host) << c.text;
        // `value_or(0)` turns "no port" into 0, to match the table's convention.
        EXPECT_EQ(uri->port.value_or(0), c.port) << c.text;
        EXPECT_EQ(uri->params.size(), c.params) << c.text;
        EXPECT_EQ(uri->headers.size(), c.headers) << c.text;
    }
}

struct CompareCase {
    const char* a;
    const char* b;
    bool same;
};

// The examples of RFC 3261 section 19.1.4 first, then what a registrar's 2xx may hold.
const CompareCase kComparisons[] = {
    {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", true},
    {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", true},
    {"sip:carol@chicago.com", "sip:carol@chicago.com;security=on", true},
    {"sip:carol@chicago.com;newparam=5", "sip:carol@chicago.com;security=on", true},
    {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
     "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", true},
    {"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
     "sip:alice@atlanta.com?priority=urgent&subject=project%20x", true},
    {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP", false},
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", false},
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", false},
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000;transport=tcp", false},
    {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting", false},
    {"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4", false},
    {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;security=off", false},
    {"sip:alice@127.0.0.1:5062", "sip:alice@127.0.0.1:50621", false},
    {"sip:alice@127.0.0.1:5062", "sip:alice@203.0.113.9:40000", false},
    {"sip:alice@127.0.0.1:5062;transport=tcp", "sip:alice@127.0.0.1:5062;transport=TCP;ob", true},
    {"sip:alice%40example.com@h:5062", "sip:alice%40example.com@h:5062", true},
    {"sip:a@h", "sips:a@h", false},
    {"sip:a@h", "sip:A@h", false},
    {"sip:a:pw@h", "sip:a@h", false},
    {"sip:a@h;maddr=239.255.255.1", "sip:a@h", false},
    {"sip:a@h;lr", "sip:a@h;lr", true},
    {"sip:a@h", "not a uri", false},
};

// Each pair is compared both ways, so SameSipUri has to be symmetric for every row.
TEST(SipUri, ComparesAsSection19Says) {
    for (const CompareCase& c : kComparisons) {
        EXPECT_EQ(SameSipUri(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(SameSipUri(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

// `typed` is the name as the user entered it. `problem` is what CheckUserName reports. `onTheWire`
// is what EscapeUserPart yields.
struct UserCase {
    const char* typed;
    UserNameProblem problem;
    const char* onTheWire; // the user part of sip:<user>@server
};

// Escaping does not depend on the check: names that are rejected still have an expected escaped
// form. `%` becomes `%25`, so "%41" does not read back as "A". A multi-byte character is escaped
// byte by byte ("\xC3\xBC" becomes "%C3%BC"). In "bad\xC3(", only the stray byte is escaped and
// `(` stays, while the check calls the name NotText.
const UserCase kUsers[] = {
    {"alice", UserNameProblem::None, "alice"},
    {"4930123456", UserNameProblem::None, "4930123456"},
    {"+4930123", UserNameProblem::None, "+4930123"},
    {"alice@example.com", UserNameProblem::None, "alice%40example.com"},
    {"first.last_1-2!~*'()", UserNameProblem::None, "first.last_1-2!~*'()"},
    {"a&b=c+d$e,f;g?h/i", UserNameProblem::None, "a&b=c+d$e,f;g?h/i"},
    {"100%", UserNameProblem::None, "100%25"},
    {"%41", UserNameProblem::None, "%2541"},
    {"john doe", UserNameProblem::None, "john%20doe"},
    {"a:b", UserNameProblem::None, "a%3Ab"},
    {"<a>\"#[]", UserNameProblem::None, "%3Ca%3E%22%23%5B%5D"},
    {"M\xC3\xBCller", UserNameProblem::None, "M%C3%BCller"},
    {"", UserNameProblem::Empty, ""},
    {"alice\r\nVia: x", UserNameProblem::ControlCharacter, "alice%0D%0AVia%3A%20x"},
    {"tab\there", UserNameProblem::ControlCharacter, "tab%09here"},
    {"del\x7F", UserNameProblem::ControlCharacter, "del%7F"},
    {" alice", UserNameProblem::BlankAtEdge, "%20alice"},
    {"alice ", UserNameProblem::BlankAtEdge, "alice%20"},
    {"bad\xC3(", UserNameProblem::NotText, "bad%C3("},
};

TEST(SipUserPart, EscapesWhatTheGrammarDoesNotAllowAndRefusesWhatNoAccountHolds) {
    for (const UserCase& c : kUsers) {
        EXPECT_EQ(EscapeUserPart(c.typed), c.onTheWire) << c.typed;
        EXPECT_EQ(CheckUserName(c.typed), c.problem) << c.typed;
        // The problem text is empty exactly when there is no problem.
        EXPECT_EQ(UserNameProblemText(c.problem).empty(), c.problem == UserNameProblem::None);
        // What goes on the wire makes a URI with that user part, and only that.
        if (c.problem == UserNameProblem::None) {
            const auto uri = ParseSipUri("sip:" + EscapeUserPart(c.typed) + "@example.net:5060");
            ASSERT_TRUE(uri.has_value()) << c.typed;
            EXPECT_EQ(uri->host, "example.net") << c.typed;
            EXPECT_EQ(uri->user, c.onTheWire) << c.typed;
        }
    }
    // These are the two sides of the length limit: exactly `kMaxUserNameLength` characters pass,
    // and one more is TooLong.
    EXPECT_EQ(CheckUserName(std::string(kMaxUserNameLength, 'a')), UserNameProblem::None);
    EXPECT_EQ(CheckUserName(std::string(kMaxUserNameLength + 1, 'a')), UserNameProblem::TooLong);
}

} // namespace
} // namespace didud::sip
