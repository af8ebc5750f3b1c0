// Reading and writing SIP messages: start lines, compact header names, folding, lists,
// Content-Length and framing, the typed received message, and the inputs that must be refused.

#include "sip/sip_address.h"
#include "sip/sip_message.h"
#include "sip/sip_received.h"
#include "sip/sip_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace didud::sip {
namespace {

// A 180 response mixing compact header names (v, f, t, i, m, l) with full ones. It has two
// Record-Route lines, the first holding a comma list, and a Subject folded onto a continuation
// line. It declares a 4-byte body but carries five extra bytes behind it, so the test can see
// where the body stops.
const char* kResponse = "SIP/2.0 180 Ringing\r\n"
                        "v: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bKabc;rport=5062\r\n"
                        "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKother\r\n"
                        "f: <sip:me@example.net>;tag=111\r\n"
                        "t: \"The Phone\" <sip:+4930123@example.net>;tag=222\r\n"
                        "i: call-1@host\r\n"
                        "CSeq: 2 INVITE\r\n"
                        "m: <sip:phone@10.0.0.9:5080;transport=udp>\r\n"
                        "Record-Route: <sip:p1.example.net;lr>, <sip:p2.example.net;lr>\r\n"
                        "Record-Route: <sip:p3.example.net;lr>\r\n"
                        "Subject: a folded\r\n"
                        "  line\r\n"
                        "l: 4\r\n"
                        "\r\n"
                        "bodyEXTRA";

// A lookup by full name and one by compact letter must give the same value. Find returns the first
// matching header, so the Via checked here is the compact "v" line, which comes first in the
// message.
TEST(SipMessage, ReadsAResponseWithCompactNamesFoldingAndLists) {
    const auto m = ParseMessage(kResponse);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->isRequest);
    EXPECT_EQ(m->status, 180);
    EXPECT_EQ(m->reason, "Ringing");
    EXPECT_EQ(*m->Find("Call-ID"), "call-1@host");
    EXPECT_EQ(*m->Find("i"), "call-1@host");
    EXPECT_EQ(TagOf(*m->Find("To")), "222");
    EXPECT_EQ(TagOf(*m->Find("From")), "111");
    // Only the first Via value is passed here, so branch, transport and sent-by all come from the
    // "v" line, not from the plain Via below it.
    const auto via = ParseVia(*m->Find("Via"));
    ASSERT_TRUE(via.has_value());
    EXPECT_EQ(via->branch, "z9hG4bKabc");
    EXPECT_EQ(via->transport, "UDP");
    EXPECT_EQ(via->sentBy, "127.0.0.1:5062");
    // All splits the comma list of the first Record-Route line and appends the entry of the second
    // line, giving three values in message order; index 2 is the one from the second line.
    const auto rr = m->All("Record-Route");
    ASSERT_EQ(rr.size(), 3U);
    EXPECT_EQ(rr[2], "<sip:p3.example.net;lr>");
    EXPECT_EQ(ParseNameAddr(m->All("Contact")[0])->uri, "sip:phone@10.0.0.9:5080;transport=udp");
    // The CRLF and the two leading spaces of the continuation line collapse into a single space,
    // joining "a folded" and "line".
    EXPECT_EQ(*m->Find("Subject"), "a folded line");
    // "l: 4" keeps only the first four bytes of "bodyEXTRA"; the rest is dropped rather than
    // refusing the message.
    EXPECT_EQ(m->body, "body") << "cut at Content-Length";
    const auto cseq = ParseCSeq(*m->Find("CSeq"));
    ASSERT_TRUE(cseq.has_value());
    EXPECT_EQ(cseq->number, 2U);
    EXPECT_EQ(cseq->method, "INVITE");
}

// Serialize writes Content-Length from the body itself: the stale "99" set below must not appear
// anywhere in the output, and "Content-Length: 2" for the body "xy" must sit directly before the
// blank line and the body.
TEST(SipMessage, WritesWhatItReads) {
    SipMessage m;
    m.isRequest = true;
    m.method = "BYE";
    m.uri = "sip:+4930123@example.net";
    m.Add("Via", "SIP/2.0/TCP 127.0.0.1:5062;branch=z9hG4bK1;rport");
    m.Add("From", "<sip:me@example.net>;tag=1");
    m.Add("To", "<sip:+4930123@example.net>;tag=2");
    m.Add("Call-ID", "c");
    m.Add("CSeq", "3 BYE");
    m.Add("Content-Length", "99");
    m.body = "xy";
    const std::string text = Serialize(m);
    // rfind from position 0 can only match at the very start, so this checks that the request line
    // is written first.
    EXPECT_EQ(text.rfind("BYE sip:+4930123@example.net SIP/2.0\r\n", 0), 0U);
    EXPECT_NE(text.find("Content-Length: 2\r\n\r\nxy"), std::string::npos);
    EXPECT_EQ(text.find("99"), std::string::npos);
    // Reading the written text back must give the same method and the two-byte body.
    const auto back = ParseMessage(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->method, "BYE");
    EXPECT_EQ(back->body, "xy");
}

TEST(SipMessage, RefusesMalformedInput) {
    // heads has no CSeq, so each case below appends its own CSeq line and can make it the defect.
    const std::string heads = "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\n"
                              "To: <sip:a@b>\r\nCall-ID: c\r\n";
    // Each entry differs from a valid message by one defect: empty input, a bare blank line, a
    // two-digit status, status 700, no space before the reason, version 3.0, a CSeq method unlike
    // the request method, a doubled space in the request line, no version, a non-numeric CSeq
    // number, a line without a colon, no blank line ending the head, a Content-Length above the
    // bytes present, a negative length, no Via, and an unreadable Via.
    const std::string bad[] = {
        "",
        "\r\n\r\n",
        "SIP/2.0 18 Ringing\r\n" + heads + "CSeq: 1 INVITE\r\n\r\n",
        "SIP/2.0 700 Odd\r\n" + heads + "CSeq: 1 INVITE\r\n\r\n",
        "SIP/2.0 200OK\r\n" + heads + "CSeq: 1 INVITE\r\n\r\n",
        "SIP/3.0 200 OK\r\n" + heads + "CSeq: 1 INVITE\r\n\r\n",
        "INVITE sip:a@b SIP/2.0\r\n" + heads + "CSeq: 1 BYE\r\n\r\n", // CSeq method differs
        "INVITE  sip:a@b SIP/2.0\r\n" + heads + "CSeq: 1 INVITE\r\n\r\n",
        "INVITE sip:a@b\r\n" + heads + "CSeq: 1 INVITE\r\n\r\n",
        "SIP/2.0 200 OK\r\n" + heads + "CSeq: x INVITE\r\n\r\n",
        "SIP/2.0 200 OK\r\n" + heads + "CSeq: 1 INVITE\r\nno colon here\r\n\r\n",
        "SIP/2.0 200 OK\r\n" + heads + "CSeq: 1 INVITE\r\n", // no end of the header block
        "SIP/2.0 200 OK\r\n" + heads + "CSeq: 1 INVITE\r\nContent-Length: 5\r\n\r\nabc",
        "SIP/2.0 200 OK\r\n" + heads + "CSeq: 1 INVITE\r\nContent-Length: -1\r\n\r\n",
        "SIP/2.0 200 OK\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:a@b>\r\nCall-ID: c\r\n"
        "CSeq: 1 INVITE\r\n\r\n", // no Via
        "SIP/2.0 200 OK\r\nVia: nonsense\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:a@b>\r\n"
        "Call-ID: c\r\nCSeq: 1 INVITE\r\n\r\n",
    };
    for (const std::string& text : bad) {
        EXPECT_FALSE(ParseMessage(text).has_value()) << text;
    }
    // The same head with a well-formed CSeq parses, so each refusal above comes from its own
    // defect.
    const std::string good = "SIP/2.0 200 OK\r\n" + heads + "CSeq: 1 INVITE\r\n\r\n";
    EXPECT_TRUE(ParseMessage(good).has_value());
    // With no Content-Length the rest of the input would be the body, but the total now exceeds
    // kMaxMessageSize, so the whole message is refused.
    std::string huge = good + std::string(kMaxMessageSize, 'x');
    EXPECT_FALSE(ParseMessage(huge).has_value());
}

TEST(SipStream, CutsMessagesByContentLength) {
    // The first message uses the compact "l" for a 3-byte body; the second has an empty body.
    const std::string one = "SIP/2.0 200 OK\r\nCSeq: 1 INVITE\r\nl: 3\r\n\r\nabc";
    const std::string two = "SIP/2.0 180 Ringing\r\nContent-Length: 0\r\n\r\n";
    SipStreamReader reader;
    bool broken = false;
    // A blank line comes before the first message; out[0] must equal one without it, so the reader
    // drops the leading CRLF.
    const std::string all = "\r\n" + one + two;
    // Byte by byte: nothing comes out before a message is whole.
    std::vector<std::string> out;
    // After each single byte, Next is drained in a loop. broken must stay false the whole way, and
    // only two whole messages may come out.
    for (char c : all) {
        reader.Append(std::string_view(&c, 1));
        while (auto m = reader.Next(broken)) {
            out.push_back(*m);
        }
        EXPECT_FALSE(broken);
    }
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0], one);
    EXPECT_EQ(out[1], two);

    // More than kMaxMessageSize bytes with no end of head can never frame, so nothing comes out
    // and broken is set.
    reader.Append(std::string(kMaxMessageSize + 1, 'x'));
    EXPECT_FALSE(reader.Next(broken).has_value());
    EXPECT_TRUE(broken);
    // A Content-Length far above the size limit: Next still gives nothing and broken stays true.
    reader.Append("SIP/2.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n");
    EXPECT_FALSE(reader.Next(broken).has_value());
    EXPECT_TRUE(broken);
}

// A full valid head up to and including CSeq but without Content-Length, so each framing case adds
// its own length lines.
const std::string kHeads = "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\n"
                           "To: <sip:a@b>\r\nCall-ID: c\r\nCSeq: 1 INVITE\r\n";

// One variant of the Content-Length lines; valid and body give what ParseMessage must return, and
// the stream reader must agree except where the test treats a case apart.
struct FramingCase {
    std::string lengths; // the Content-Length lines of the message
    bool valid;
    // Only checked when valid is true.
    std::size_t body; // the body's length when valid
};

// A body of 10 bytes behind every head; what the parser takes is what the stream reader cuts.
const FramingCase kFramings[] = {
    {"", true, 10}, // the parser: the rest is the body (the stream reader: 0, see below)
    {"Content-Length: 4\r\n", true, 4},
    {"Content-Length: 4\r\nl: 4\r\n", true, 4},
    {"content-length:   4  \r\n", true, 4},
    {"Content-Length:\r\n 4\r\n", true, 4}, // folded
    {"Content-Length: 4\r\nContent-Length: 5\r\n", false, 0},
    {"l: 5\r\nContent-Length: 4\r\n", false, 0},
    {"Content-Length: 4\r\nl: x\r\n", false, 0},
    {"Content-Length: -1\r\n", false, 0},
    {"Content-Length: 4 5\r\n", false, 0},
    {"Content-Length: 11\r\n", false, 0}, // longer than what arrived: the stream waits
};

// The same text goes to ParseMessage and to a fresh SipStreamReader. Without any Content-Length
// the parser takes all ten trailing bytes, but the reader frames an empty body, so that case is
// checked on its own and skipped. Otherwise the reader must frame exactly the valid cases with the
// parser's body, and must report Broken for every invalid case except the 11-byte length.
TEST(SipMessage, ParserAndStreamReaderFrameAlike) {
    for (const FramingCase& c : kFramings) {
        // Start line, kHeads, the case's length lines, the blank line, then the ten bytes
        // "0123456789".
        const std::string text = "SIP/2.0 200 OK\r\n" + kHeads + c.lengths + "\r\n0123456789";
        const auto parsed = ParseMessage(text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.lengths;
        if (parsed) {
            EXPECT_EQ(parsed->body.size(), c.body) << c.lengths;
        }
        SipStreamReader reader;
        reader.Append(text);
        const auto framed = reader.Next();
        if (c.lengths.empty()) {
            ASSERT_TRUE(framed.has_value());
            // The framed text is re-parsed; its body is empty because the reader cut the message
            // right after the blank line.
            EXPECT_TRUE(ParseMessage(*framed)->body.empty()) << "no Content-Length on a stream: 0";
            continue;
        }
        EXPECT_EQ(framed.has_value(), c.valid) << c.lengths;
        if (framed) {
            EXPECT_EQ(ParseMessage(*framed)->body, parsed->body) << c.lengths;
        }
        // 11 asks for one byte more than the ten present. The parser refuses that, but the reader
        // has merely not seen enough yet, so it waits instead of breaking.
        const bool waits = c.lengths == "Content-Length: 11\r\n";
        EXPECT_EQ(reader.Broken(), !c.valid && !waits) << c.lengths;
    }
}

// Two conflicting Content-Length values leave the reader unable to tell where the next message
// starts. From then on it stays broken: neither the good message behind it nor one appended later
// is returned.
TEST(SipStream, StaysBrokenOnceItCannotFrame) {
    const std::string good = "SIP/2.0 200 OK\r\n" + kHeads + "Content-Length: 0\r\n\r\n";
    const std::string twoLengths =
        "SIP/2.0 200 OK\r\n" + kHeads + "Content-Length: 0\r\nContent-Length: 3\r\n\r\nabc";
    SipStreamReader reader;
    reader.Append(good + twoLengths + good);
    // broken starts true so the check below shows that a successful Next clears it, not just that
    // it is never set.
    bool broken = true;
    EXPECT_EQ(reader.Next(broken), good);
    EXPECT_FALSE(broken);
    EXPECT_FALSE(reader.Next(broken).has_value());
    EXPECT_TRUE(broken);
    reader.Append(good);
    EXPECT_FALSE(reader.Next().has_value()) << "nothing after the break: the stream is lost";
    EXPECT_TRUE(reader.Broken());
}

TEST(SipReceived, TypesEveryHeaderTheLineReads) {
    // A 407 carrying every header the typed reading covers. It has a Via line with two entries
    // plus a compact v line, a quoted From display name with a comma, and two Contacts, one with a
    // display name holding angle brackets and one with a quoted expires. It also has Record-Route
    // over two lines, a proxy and a WWW challenge, and Expires and Min-Expires.
    const std::string text = "SIP/2.0 407 Proxy Authentication Required\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bKabc;rport=5062;"
                             "received=203.0.113.9, SIP/2.0/UDP 10.0.0.1\r\n"
                             "v: SIP/2.0/TCP 10.0.0.2;branch=z9hG4bKx\r\n"
                             "f: \"Me, myself\" <sip:me@example.net>;tag=111\r\n"
                             "t: <sip:+4930123@example.net>;tag=222\r\n"
                             "i: call-1@host\r\n"
                             "CSeq: 2 INVITE\r\n"
                             "m: \"Desk <2>\" <sip:desk@10.0.0.9:5080>;expires=60, "
                             "<sip:me@203.0.113.9:40000>;expires=\"30\"\r\n"
                             "Record-Route: <sip:p1.example.net;lr>, <sip:p2.example.net;lr>\r\n"
                             "Record-Route: <sip:p3.example.net;lr>\r\n"
                             "Proxy-Authenticate: Digest realm=\"A\", nonce=\"1\", qop=\"auth\"\r\n"
                             "WWW-Authenticate: Digest realm=\"B\", nonce=\"2\", stale=true\r\n"
                             "Expires: 120\r\n"
                             "Min-Expires: 60\r\n"
                             "Content-Length: 0\r\n\r\n";
    const auto r = ParseReceived(text);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->IsRequest());
    EXPECT_EQ(r->Status(), 407);
    EXPECT_EQ(r->message.reason, "Proxy Authentication Required");
    // Two Vias come from the comma list and one from the v line. TopVia is the first, and its
    // received and rport come from that entry's parameters.
    ASSERT_EQ(r->vias.size(), 3U);
    EXPECT_EQ(r->TopVia().sentBy, "127.0.0.1:5062");
    EXPECT_EQ(r->TopVia().branch, "z9hG4bKabc");
    EXPECT_EQ(r->TopVia().received.value_or(""), "203.0.113.9");
    EXPECT_EQ(r->TopVia().rport.value_or(0), 5062);
    // vias[2] is the compact v line, the only TCP entry.
    EXPECT_EQ(r->vias[2].transport, "TCP");
    // Count on the raw message also gives three, so it counts list entries, not header lines.
    EXPECT_EQ(r->message.Count("Via"), 3U);
    EXPECT_EQ(r->cseq.number, 2U);
    EXPECT_EQ(r->cseq.method, "INVITE");
    EXPECT_EQ(r->callId, "call-1@host");
    // The comma inside the quoted display name does not split the From value.
    EXPECT_EQ(r->from.displayName, "Me, myself");
    EXPECT_EQ(r->fromTag, "111");
    EXPECT_EQ(r->toTag, "222");
    EXPECT_EQ(r->to.uri, "sip:+4930123@example.net");
    ASSERT_EQ(r->contacts.size(), 2U);
    // The "<2>" inside the quoted display name does not end the address; the URI is taken from the
    // angle brackets after it.
    EXPECT_EQ(r->contacts[0].uri, "sip:desk@10.0.0.9:5080");
    EXPECT_EQ(r->contacts[0].Param("expires").value_or(""), "60");
    // A quoted parameter value comes back without its quotes.
    EXPECT_EQ(r->contacts[1].Param("expires").value_or(""), "30");
    ASSERT_EQ(r->recordRoute.size(), 3U);
    EXPECT_EQ(r->recordRoute[2].uri, "sip:p3.example.net;lr");
    ASSERT_EQ(r->challenges.size(), 2U);
    // Challenges keep message order; proxy is true only for the Proxy-Authenticate one.
    EXPECT_TRUE(r->challenges[0].proxy);
    EXPECT_EQ(r->challenges[0].realm, "A");
    EXPECT_TRUE(r->challenges[0].Offers("auth"));
    EXPECT_FALSE(r->challenges[1].proxy);
    EXPECT_TRUE(r->challenges[1].stale);
    EXPECT_EQ(r->expires.value_or(0), 120U);
    EXPECT_EQ(r->minExpires.value_or(0), 60U);
}

// Typed reading must refuse a message whose raw form may still parse but has a header it cannot
// type.
TEST(SipReceived, RefusesWhatItCannotType) {
    const std::string start = "SIP/2.0 200 OK\r\n";
    const std::string via = "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\n";
    const std::string rest = "From: <sip:a@b>;tag=1\r\nTo: <sip:a@b>\r\nCall-ID: c\r\n"
                             "CSeq: 1 INVITE\r\n";
    // Control: the same pieces with no bad header are accepted.
    ASSERT_TRUE(ParseReceived(start + via + rest + "\r\n").has_value());
    // The last two cases rebuild the rest to break From, with a stray quote and no angle brackets,
    // or to leave Call-ID empty.
    const std::string bad[] = {
        via + "Via: SIP/2.0/UDP\r\n" + rest,             // a lower Via malformed
        via + rest + "Contact: <sip:a@b\r\n",            // unclosed <
        via + rest + "Record-Route: \"x <sip:p;lr>\r\n", // unclosed quote
        via + rest + "Proxy-Authenticate: Digest realm=\"A, nonce=\"1\"\r\n",
        via + rest + "Expires: soon\r\n",
        via + rest + "Min-Expires: -1\r\n",
        via + "From: sip:a@b\"\r\nTo: <sip:a@b>\r\nCall-ID: c\r\nCSeq: 1 INVITE\r\n",
        via + "From: <sip:a@b>;tag=1\r\nTo: <sip:a@b>\r\nCall-ID:\r\nCSeq: 1 INVITE\r\n",
    };
    for (const std::string& headers : bad) {
        EXPECT_FALSE(ParseReceived(start + headers + "\r\n").has_value()) << headers;
    }
    // A REGISTER with Contact "*": the wildcard is flagged separately and adds no entry to
    // contacts.
    const auto star = ParseReceived("REGISTER sip:b SIP/2.0\r\n" + via +
                                    "From: <sip:a@b>;tag=1\r\nTo: <sip:a@b>\r\nCall-ID: c\r\n"
                                    "CSeq: 1 REGISTER\r\nContact: *\r\nExpires: 0\r\n\r\n");
    ASSERT_TRUE(star.has_value());
    EXPECT_TRUE(star->contactWildcard);
    EXPECT_TRUE(star->contacts.empty());
    EXPECT_EQ(star->message.method, "REGISTER");
}

// One server address text and what ParseServerAddress must yield; for invalid rows only the text
// and valid are read.
struct AddressCase {
    const char* text;
    bool valid;
    ServerAddress::Kind kind;
    const char* host;
    int port; // 0: none given
    // URI form: IPv6 hosts in brackets, port only when given.
    const char* uriHostPort;
    // Endpoint form: always with a port, 5060 when none was given.
    const char* endpoint;
};

const AddressCase kAddresses[] = {
    {"192.0.2.1", true, ServerAddress::Kind::IPv4, "192.0.2.1", 0, "192.0.2.1", "192.0.2.1:5060"},
    {"192.0.2.1:5070", true, ServerAddress::Kind::IPv4, "192.0.2.1", 5070, "192.0.2.1:5070",
     "192.0.2.1:5070"},
    {" 127.0.0.1 ", true, ServerAddress::Kind::IPv4, "127.0.0.1", 0, "127.0.0.1", "127.0.0.1:5060"},
    {"::1", true, ServerAddress::Kind::IPv6, "::1", 0, "[::1]", "[::1]:5060"},
    {"[::1]", true, ServerAddress::Kind::IPv6, "::1", 0, "[::1]", "[::1]:5060"},
    {"[2001:db8::7]:5080", true, ServerAddress::Kind::IPv6, "2001:db8::7", 5080,
     "[2001:db8::7]:5080", "[2001:db8::7]:5080"},
    {"::ffff:192.0.2.1", true, ServerAddress::Kind::IPv6, "::ffff:192.0.2.1", 0,
     "[::ffff:192.0.2.1]", "[::ffff:192.0.2.1]:5060"},
    {"sip.example.net", true, ServerAddress::Kind::Name, "sip.example.net", 0, "sip.example.net",
     "sip.example.net:5060"},
    {"fritz.box:5060", true, ServerAddress::Kind::Name, "fritz.box", 5060, "fritz.box:5060",
     "fritz.box:5060"},
    {"256.1.1.1", true, ServerAddress::Kind::Name, "256.1.1.1", 0, "256.1.1.1", "256.1.1.1:5060"},
    {"", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"host:0", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"host:65536", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"host:50a", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"host:", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {":5060", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"[::1", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"[host]:5060", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"[::1]5060", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"a b", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"user@host", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"1:2:3:4:5:6:7:8:9", false, ServerAddress::Kind::Name, "", 0, "", ""},
    {"1::2::3", false, ServerAddress::Kind::Name, "", 0, "", ""},
};

// A valid row checks kind, host, port (0 for none), URI form and endpoint; an invalid row stops
// after has_value.
TEST(ServerAddressText, Table) {
    for (const AddressCase& c : kAddresses) {
        const auto a = ParseServerAddress(c.text);
        ASSERT_EQ(a.has_value(), c.valid) << "\"" << c.text << "\"";
        if (!a) {
            continue;
        }
        EXPECT_EQ(a->kind, c.kind) << c.text;
        EXPECT_EQ(a->host, c.host) << c.text;
        EXPECT_EQ(a->port.value_or(0), c.port) << c.text;
        EXPECT_EQ(UriHostPort(*a), c.uriHostPort) << c.text;
        EXPECT_EQ(EndpointText(*a), c.endpoint) << c.text;
    }
}

} // namespace
} // namespace didud::sip
