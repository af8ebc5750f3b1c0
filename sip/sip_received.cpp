/*
 * Reads a parsed message into a ReceivedMessage: the required Call-ID, CSeq, From and To, every
 * Via and authentication challenge, the Contact and Record-Route lists and the Expires numbers.
 * Any required header that is absent, or any header read here that is present but unreadable,
 * makes the whole message refused, so a returned value has passed every read in this file.
 */
#include "sip/sip_received.h"

namespace didud::sip {
namespace {

// Every value of a header of named addresses; false when one of them is malformed. A "*" sets
// `wildcard` where one is allowed (Contact).
bool ReadNameAddrs(const SipMessage& m, std::string_view name, std::vector<SipNameAddr>& out,
                   bool* wildcard = nullptr) {
    for (const std::string& value : m.All(name)) {
        // Only Contact passes a wildcard pointer, so a "*" in Record-Route goes to ParseNameAddr
        // like any other value.
        if (wildcard != nullptr && value == "*") {
            *wildcard = true;
            continue;
        }
        auto parsed = ParseNameAddr(value);
        if (!parsed) {
            return false;
        }
        out.push_back(std::move(*parsed));
    }
    return true;
}

// An optional number header; false when it is there and not a number.
bool ReadNumber(const SipMessage& m, std::string_view name, std::optional<std::uint32_t>& out) {
    const std::string* text = m.Find(name);
    // Absence is not an error and leaves out as it was.
    if (text == nullptr) {
        return true;
    }
    out = ParseSmallNumber(*text);
    return out.has_value();
}

} // namespace

std::optional<ReceivedMessage> ParseReceived(std::string_view bytes) {
    auto message = ParseMessage(bytes);
    if (!message) {
        return std::nullopt;
    }
    return TypeMessage(std::move(*message));
}

std::optional<ReceivedMessage> TypeMessage(SipMessage message) {
    ReceivedMessage r;
    const std::string* callId = message.Find("Call-ID");
    const std::string* cseq = message.Find("CSeq");
    const std::string* from = message.Find("From");
    const std::string* to = message.Find("To");
    if (callId == nullptr || cseq == nullptr || from == nullptr || to == nullptr ||
        callId->empty()) {
        return std::nullopt;
    }
    r.callId = *callId;
    auto parsedCSeq = ParseCSeq(*cseq);
    auto parsedFrom = ParseNameAddr(*from);
    auto parsedTo = ParseNameAddr(*to);
    if (!parsedCSeq || !parsedFrom || !parsedTo) {
        return std::nullopt;
    }
    r.cseq = std::move(*parsedCSeq);
    r.from = std::move(*parsedFrom);
    r.to = std::move(*parsedTo);
    // A missing tag becomes the empty string, which the header comments name as "none".
    r.fromTag = r.from.Param("tag").value_or("");
    r.toTag = r.to.Param("tag").value_or("");
    // Names are compared exactly, relying on stored names being in the long form; values from all
    // Via headers are appended in header order, so the topmost Via stays first.
    for (const SipHeader& h : message.headers) {
        if (h.name == "Via") {
            auto vias = ParseViaList(h.value);
            if (!vias) {
                return std::nullopt;
            }
            r.vias.insert(r.vias.end(), vias->begin(), vias->end());
        } else if (h.name == "WWW-Authenticate" || h.name == "Proxy-Authenticate") {
            auto challenge = ParseChallenge(h.value, h.name == "Proxy-Authenticate");
            if (!challenge) {
                return std::nullopt;
            }
            r.challenges.push_back(std::move(*challenge));
        }
    }
    // Checking vias.empty() here makes TopVia, which reads vias.front(), valid on every returned
    // message.
    if (r.vias.empty() || !ReadNameAddrs(message, "Contact", r.contacts, &r.contactWildcard) ||
        !ReadNameAddrs(message, "Record-Route", r.recordRoute) ||
        !ReadNumber(message, "Expires", r.expires) ||
        !ReadNumber(message, "Min-Expires", r.minExpires)) {
        return std::nullopt;
    }
    r.message = std::move(message);
    return r;
}

} // namespace didud::sip
