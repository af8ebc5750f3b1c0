// Feeds arbitrary bytes to the message parser, the stream reader (whole and in pieces), the typed
// reading of a received message and the header, URI and text readers, and checks what must hold
// for any input: what the parser builds is written out and parses back the same; the stream
// reader cuts the same messages however the bytes arrive; printable text holds no control.

#include "sip/sip_address.h"
#include "sip/sip_challenge.h"
#include "sip/sip_digest.h"
#include "sip/sip_message.h"
#include "sip/sip_printable.h"
#include "sip/sip_received.h"
#include "sip/sip_stream.h"
#include "sip/sip_uri.h"
#include "sip/sip_user_part.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace didud::sip;

// Stops the run with the broken rule named.
void Require(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", rule);
        std::abort();
    }
}

bool SameMessage(const SipMessage& a, const SipMessage& b) {
    if (a.isRequest != b.isRequest || a.method != b.method || a.uri != b.uri ||
        a.status != b.status || a.reason != b.reason || a.body != b.body) {
        return false;
    }
    // Serialize writes its own Content-Length: compare the other headers in order.
    std::vector<SipHeader> left;
    std::vector<SipHeader> right;
    for (const SipHeader& h : a.headers) {
        if (h.name != "Content-Length") {
            left.push_back(h);
        }
    }
    for (const SipHeader& h : b.headers) {
        if (h.name != "Content-Length") {
            right.push_back(h);
        }
    }
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i].name != right[i].name || left[i].value != right[i].value) {
            return false;
        }
    }
    return true;
}

bool SameTyped(const ReceivedMessage& a, const ReceivedMessage& b) {
    return a.vias.size() == b.vias.size() && a.TopVia().sentBy == b.TopVia().sentBy &&
           a.TopVia().branch == b.TopVia().branch && a.cseq.number == b.cseq.number &&
           a.cseq.method == b.cseq.method && a.callId == b.callId && a.fromTag == b.fromTag &&
           a.toTag == b.toTag && a.contacts.size() == b.contacts.size() &&
           a.recordRoute.size() == b.recordRoute.size() &&
           a.challenges.size() == b.challenges.size() && a.expires == b.expires;
}

struct StreamResult {
    std::vector<std::string> messages;
    bool broken = false;
};

// Reads the bytes through a stream reader at once, or in pieces of 1 to 96 bytes whose sizes
// come from `seed`.
StreamResult ReadStream(std::string_view bytes, std::optional<std::uint32_t> seed) {
    StreamResult out;
    SipStreamReader reader;
    std::size_t at = 0;
    do {
        std::size_t piece = bytes.size();
        if (seed) {
            *seed = *seed * 1103515245u + 12345u;
            piece = 1 + (*seed >> 16) % 96;
        }
        reader.Append(bytes.substr(at, piece));
        at += piece;
        while (auto m = reader.Next()) {
            out.messages.push_back(std::move(*m));
        }
        reader.Append({});
    } while (at < bytes.size());
    return {std::move(out.messages), reader.Broken()};
}

void CheckMessage(std::string_view bytes) {
    const auto m = ParseMessage(bytes);
    const auto typed = ParseReceived(bytes);
    Require(m.has_value() || !typed.has_value(), "typed only what parses");
    if (!m) {
        return;
    }
    for (const SipHeader& h : m->headers) {
        ParseViaList(h.value);
        if (const auto nameAddr = ParseNameAddr(h.value)) {
            ParseSipUri(nameAddr->uri);
        }
        ParseCSeq(h.value);
        ParseChallenge(h.value, false);
        ParseDigestChallenge(h.value);
        FindParam(h.value, "tag");
    }
    const std::string text = Serialize(*m);
    if (text.size() > kMaxMessageSize) {
        return;
    }
    const auto back = ParseMessage(text);
    Require(back.has_value() && SameMessage(*m, *back), "written out, parses back the same");
    // What we write frames exactly, as one message.
    SipStreamReader reader;
    reader.Append(text);
    const auto framed = reader.Next();
    Require(framed.has_value() && *framed == text && !reader.Next() && !reader.Broken(),
            "what we write frames as one message");
    if (typed) {
        const auto typedBack = ParseReceived(text);
        Require(typedBack.has_value() && SameTyped(*typed, *typedBack),
                "typed fields survive writing");
    }
}

void CheckText(std::string_view bytes) {
    const std::string shown = PrintableText(bytes);
    Require(IsWellFormedUtf8(shown) && PrintableText(shown) == shown, "printable is UTF-8, stable");
    for (char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        Require(u >= 0x20 && u != 0x7F, "printable has no control");
    }
    const std::string user = EscapeUserPart(bytes);
    if (!bytes.empty()) {
        const auto uri = ParseSipUri("sip:" + user + "@example.net");
        Require(uri.has_value() && uri->user == user && uri->host == "example.net",
                "an escaped user part makes a URI");
    }
    CheckUserName(bytes);
    if (const auto uri = ParseSipUri(bytes)) {
        Require(SameSipUri(*uri, *uri), "a URI is the same as itself");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckMessage(bytes);
    CheckText(bytes);
    ParseServerAddress(bytes);

    // The stream reader cuts the same messages whether the bytes come at once or in pieces, and
    // each message it cuts is parsed exactly as on its own.
    const StreamResult whole = ReadStream(bytes, std::nullopt);
    const StreamResult pieces = ReadStream(bytes, size == 0 ? 1u : data[size - 1]);
    Require(whole.messages == pieces.messages && whole.broken == pieces.broken,
            "pieces frame as the whole");
    for (const std::string& message : whole.messages) {
        Require(message.size() <= kMaxMessageSize, "no message over the limit");
        const SipFrame frame = FrameMessage(message);
        Require(frame.result == SipFrame::Result::Whole && frame.size == message.size(),
                "the reader cuts where the framing ends");
        CheckMessage(message);
    }
    return 0;
}
