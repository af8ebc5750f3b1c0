// Header values as the line reads them: named addresses in every form the grammar allows, Via lists
// with their sent-by and parameters, and authentication challenges.

#include "sip/sip_challenge.h"
#include "sip/sip_header_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud::sip {
namespace {

// Runs table-driven checks on the header value parsers: ParseNameAddr and TagOf for addresses,
// ParseViaList and ParseVia for Via values, SentByMatches against the line's own address, and
// ParseChallenge for challenges of any scheme. Each row gives a value and what the parser must
// return, with a sentinel value in the row meaning the parse must fail. Each test walks its table,
// and once a row's parse fails as expected, it moves on without checking fields. ParseVia is
// checked to agree with the first element of ParseViaList.
struct NameAddrCase {
    const char* value;
    bool valid;
    const char* displayName;
    const char* uri;
    const char* tag; // the header's tag parameter, "" when none
};

// Outer whitespace is trimmed, and an unquoted display name keeps its inner spaces. A quoted name
// may hold <, ; and escaped quotes and backslashes, which come back unescaped, and a quoted tag
// value is returned without quotes. Failures include a quoted name without angle brackets, text
// after the closing bracket, a space inside the URI and a '@' in an unquoted name.
const NameAddrCase kNameAddrs[] = {
    {"<sip:a@b>", true, "", "sip:a@b", ""},
    {"  <sip:a@b>  ", true, "", "sip:a@b", ""},
    {"<sip:a@b;transport=tcp>;tag=7", true, "", "sip:a@b;transport=tcp", "7"},
    {"sip:a@b;tag=7", true, "", "sip:a@b", "7"}, // no brackets: the parameters are the header's
    {"sip:a@b", true, "", "sip:a@b", ""},
    {"Desk <sip:a@b>;tag=1", true, "Desk", "sip:a@b", "1"},
    {"Front  Desk<sip:a@b>", true, "Front  Desk", "sip:a@b", ""},
    {"\"Desk <2>\" <sip:desk@10.0.0.2>", true, "Desk <2>", "sip:desk@10.0.0.2", ""},
    {"\"Desk;tag=9\" <sip:desk@h>;tag=3", true, "Desk;tag=9", "sip:desk@h", "3"},
    {"\"A \\\"quoted\\\" \\\\ name\" <sip:a@b>", true, "A \"quoted\" \\ name", "sip:a@b", ""},
    {"\"\"<sip:a@b>", true, "", "sip:a@b", ""},
    {"\"M\xC3\xBCller, K.\" <sip:k@b>;tag=x", true, "M\xC3\xBCller, K.", "sip:k@b", "x"},
    {"<sip:a@b>;tag=\"q;t\"", true, "", "sip:a@b", "q;t"},
    {"<sip:a@b> ;tag=1", true, "", "sip:a@b", "1"},
    {"", false, "", "", ""},
    {"<>", false, "", "", ""},
    {"<sip:a@b", false, "", "", ""},
    {"\"unclosed <sip:a@b>", false, "", "", ""},
    {"\"Desk\" sip:a@b", false, "", "", ""}, // a quoted name needs <...>
    {"<sip:a@b> junk", false, "", "", ""},
    {"<sip:a b@c>", false, "", "", ""},
    {"Desk@home <sip:a@b>", false, "", "", ""}, // '@' is no token: not a display name
};

TEST(SipNameAddr, Table) {
    for (const NameAddrCase& c : kNameAddrs) {
        const auto parsed = ParseNameAddr(c.value);
        // ASSERT_EQ leaves the whole test at the first row whose validity differs, since the
        // remaining fields would mean nothing.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.value;
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->displayName, c.displayName) << c.value;
        EXPECT_EQ(parsed->uri, c.uri) << c.value;
        EXPECT_EQ(parsed->Param("tag").value_or(""), c.tag) << c.value;
        // TagOf on the raw value must agree with the parsed tag parameter, including "" when there
        // is none.
        EXPECT_EQ(TagOf(c.value), c.tag) << c.value;
    }
}

// count is the list length, 0 when the whole value must fail. port, received and rport use 0 or
// nullptr for absent, and hasRport separates a bare rport from none.
struct ViaCase {
    const char* value;
    std::size_t count; // 0: malformed
    const char* transport;
    const char* host;
    int port; // 0: none
    const char* branch;
    const char* received; // nullptr: none
    bool hasRport;
    int rport; // 0: no value
};

// Spaces around '/', ';' and '=' are allowed, and an IPv6 host is returned without brackets.
// Elements may be separated by a comma with or without a space. Port 99999 is out of range, and
// one bad element, such as "garbage" after a valid one, fails the whole list.
const ViaCase kVias[] = {
    {"SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bKa;rport", 1, "UDP", "127.0.0.1", 5062, "z9hG4bKa",
     nullptr, true, 0},
    {"SIP/2.0/UDP 127.0.0.1:5062;rport=40000;received=203.0.113.9;branch=z9hG4bKb", 1, "UDP",
     "127.0.0.1", 5062, "z9hG4bKb", "203.0.113.9", true, 40000},
    {"SIP / 2.0 / TCP  host.example.net ; branch = z9hG4bKc", 1, "TCP", "host.example.net", 0,
     "z9hG4bKc", nullptr, false, 0},
    {"SIP/2.0/TCP [2001:db8::7]:5080;branch=z9hG4bKd", 1, "TCP", "2001:db8::7", 5080, "z9hG4bKd",
     nullptr, false, 0},
    {"SIP/2.0/UDP a:1;branch=z9hG4bK1, SIP/2.0/UDP b:2;branch=z9hG4bK2", 2, "UDP", "a", 1,
     "z9hG4bK1", nullptr, false, 0},
    {"SIP/2.0/UDP a;branch=x,SIP/2.0/UDP b,SIP/2.0/TCP c", 3, "UDP", "a", 0, "x", nullptr, false,
     0},
    {"SIP/2.0/UDP", 0, "", "", 0, "", nullptr, false, 0},
    {"nonsense", 0, "", "", 0, "", nullptr, false, 0},
    {"SIP/2.0/UDP :5060", 0, "", "", 0, "", nullptr, false, 0},
    {"SIP/2.0/UDP host:99999", 0, "", "", 0, "", nullptr, false, 0},
    {"SIP/2.0/UDP [::1;branch=x", 0, "", "", 0, "", nullptr, false, 0},
    {"SIP/2.0/UDP a;branch=x, garbage", 0, "", "", 0, "", nullptr, false, 0},
};

TEST(SipVia, Table) {
    for (const ViaCase& c : kVias) {
        const auto list = ParseViaList(c.value);
        // A failed parse counts as zero elements, so malformed rows pass exactly when count is 0.
        ASSERT_EQ(list.has_value() ? list->size() : 0U, c.count) << c.value;
        if (!list) {
            continue;
        }
        const SipVia& top = list->front();
        EXPECT_EQ(top.transport, c.transport) << c.value;
        EXPECT_EQ(top.host, c.host) << c.value;
        EXPECT_EQ(top.port.value_or(0), c.port) << c.value;
        EXPECT_EQ(top.branch, c.branch) << c.value;
        EXPECT_EQ(top.received.has_value(), c.received != nullptr) << c.value;
        if (c.received != nullptr && top.received) {
            EXPECT_EQ(*top.received, c.received) << c.value;
        }
        EXPECT_EQ(top.hasRport, c.hasRport) << c.value;
        EXPECT_EQ(top.rport.value_or(0), c.rport) << c.value;
        // ParseVia on the full list value must give the first element, with the same sentBy as the
        // list's front; only valid rows reach this.
        const auto first = ParseVia(c.value);
        ASSERT_TRUE(first.has_value()) << c.value;
        EXPECT_EQ(first->sentBy, top.sentBy) << c.value;
    }
}

// ours is the line's own host:port, which the Via's sent-by is compared with.
struct SentByCase {
    const char* via;
    const char* ours;
    bool matches;
};

// The host compares without case and the port exactly, so 50621 does not match 5062. A Via without
// a port takes the transport's default, 5060 for UDP and 5061 for TLS. An IPv6 address matches
// only in brackets, and an empty ours never matches.
const SentByCase kSentBys[] = {
    {"SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK1", "127.0.0.1:5062", true},
    {"SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK1", "127.0.0.1:50621", false},
    {"SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK1", "127.0.0.2:5062", false},
    {"SIP/2.0/UDP Host.Example.NET:5062", "host.example.net:5062", true},
    {"SIP/2.0/UDP host", "host:5060", true}, // no port: the transport's default
    {"SIP/2.0/TLS host", "host:5060", false},
    {"SIP/2.0/TLS host", "host:5061", true},
    {"SIP/2.0/TCP [::1]:5062", "[::1]:5062", true},
    {"SIP/2.0/TCP [::1]:5062", "::1:5062", false},
    {"SIP/2.0/UDP 127.0.0.1:5062", "", false},
};

TEST(SipVia, SentByMatchesOursOnly) {
    for (const SentByCase& c : kSentBys) {
        const auto via = ParseVia(c.via);
        ASSERT_TRUE(via.has_value()) << c.via;
        EXPECT_EQ(SentByMatches(*via, c.ours), c.matches) << c.via << " vs " << c.ours;
    }
}

// valid is whether ParseChallenge returns a value and digest is what IsDigest says. algorithm
// stays "" when the challenge names none, and qop lists the offered values in order.
struct ChallengeCase {
    const char* value;
    bool valid;
    bool digest;
    const char* realm;
    const char* nonce;
    const char* opaque; // nullptr: none
    const char* algorithm;
    std::vector<std::string> qop;
    bool stale;
};

// Basic parses here with only IsDigest false, where ParseDigestChallenge refuses it. A comma
// inside a quoted realm belongs to the realm. Parameters need commas between them, and a parameter
// name without '=' fails.
const ChallengeCase kChallenges[] = {
    {"Digest realm=\"a.example\", nonce=\"n1\", algorithm=MD5, qop=\"auth,auth-int\", "
     "opaque=\"o\"",
     true,
     true,
     "a.example",
     "n1",
     "o",
     "MD5",
     {"auth", "auth-int"},
     false},
    {"Digest nonce=\"n2\",realm=\"B\",stale=TRUE", true, true, "B", "n2", nullptr, "", {}, true},
    {"digest realm=\"x, y\" , nonce=n3 , qop=auth",
     true,
     true,
     "x, y",
     "n3",
     nullptr,
     "",
     {"auth"},
     false},
    {"Digest realm=\"with \\\"quotes\\\"\", nonce=\"n\", stale=false",
     true,
     true,
     "with \"quotes\"",
     "n",
     nullptr,
     "",
     {},
     false},
    {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256",
     true,
     true,
     "r",
     "n",
     nullptr,
     "SHA-256",
     {},
     false},
    {"Basic realm=\"r\"", true, false, "r", "", nullptr, "", {}, false},
    {"Digest realm=\"unclosed, nonce=\"n\"", false, false, "", "", nullptr, "", {}, false},
    {"Digest realm", false, false, "", "", nullptr, "", {}, false},
    {"Digest realm=\"r\" nonce=\"n\"", false, false, "", "", nullptr, "", {}, false},
    {"", false, false, "", "", nullptr, "", {}, false},
};

TEST(SipChallenge, Table) {
    for (const ChallengeCase& c : kChallenges) {
        // The second argument comes back as the proxy flag, checked true on every parsed row.
        const auto parsed = ParseChallenge(c.value, true);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.value;
        if (!parsed) {
            continue;
        }
        EXPECT_TRUE(parsed->proxy);
        EXPECT_EQ(parsed->IsDigest(), c.digest) << c.value;
        EXPECT_EQ(parsed->realm, c.realm) << c.value;
        EXPECT_EQ(parsed->nonce, c.nonce) << c.value;
        EXPECT_EQ(parsed->opaque.has_value(), c.opaque != nullptr) << c.value;
        if (c.opaque != nullptr && parsed->opaque) {
            EXPECT_EQ(*parsed->opaque, c.opaque) << c.value;
        }
        EXPECT_EQ(parsed->algorithm, c.algorithm) << c.value;
        EXPECT_EQ(parsed->qop, c.qop) << c.value;
        // Offers("auth") can follow qop's emptiness here because every row that lists qop values
        // includes auth.
        EXPECT_EQ(parsed->Offers("auth"), !c.qop.empty()) << c.value;
        EXPECT_EQ(parsed->stale, c.stale) << c.value;
    }
}

} // namespace
} // namespace didud::sip
