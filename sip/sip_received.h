#pragma once
// A received message parsed once, where it comes in, into the typed fields the line works with,
// so that no part of the line reads header text again.

#include "sip/sip_challenge.h"
#include "sip/sip_header_values.h"
#include "sip/sip_message.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace didud::sip {

struct ReceivedMessage {
    // The whole message: start line (method and Request-URI, or status and reason), every header
    // as text and the body.
    SipMessage message;

    std::vector<SipVia> vias; // every Via, comma-joined values split, topmost first
    SipCSeq cseq;
    std::string callId;
    SipNameAddr from;
    std::string fromTag; // "" when none
    SipNameAddr to;
    std::string toTag;                    // "" when none
    std::vector<SipNameAddr> contacts;    // in order
    bool contactWildcard = false;         // "Contact: *"
    std::vector<SipNameAddr> recordRoute; // in order, as received
    std::vector<SipChallenge> challenges; // WWW- and Proxy-Authenticate, in order
    std::optional<std::uint32_t> expires;
    std::optional<std::uint32_t> minExpires;

    bool IsRequest() const { return message.isRequest; }
    int Status() const { return message.status; }
    const SipVia& TopVia() const { return vias.front(); }
};

// Parses and types one message. Nullopt when ParseMessage refuses it or when a header read here
// is malformed (Via, CSeq, Call-ID, From, To, Contact, Record-Route, a challenge, Expires,
// Min-Expires).
std::optional<ReceivedMessage> ParseReceived(std::string_view bytes);

// The same for a message already parsed.
std::optional<ReceivedMessage> TypeMessage(SipMessage message);

} // namespace didud::sip
