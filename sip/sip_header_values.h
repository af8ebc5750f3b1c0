#pragma once
// The values of the headers the line reads: Via, named addresses (From, To, Contact, Route,
// Record-Route), header parameters and CSeq. Each reader returns nullopt on a malformed value.

#include "sip/sip_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace didud::sip {

// One Via value: SIP/2.0/transport sent-by *( ;param ).
struct SipVia {
    std::string transport; // as written: "UDP", "TCP"
    std::string sentBy;    // host[:port] as written ("[::1]:5062" keeps its brackets)
    std::string host;      // the host of sent-by, IPv6 without brackets
    std::optional<std::uint16_t> port;
    std::string branch;                  // "" when none
    std::optional<std::string> received; // the received parameter, when present
    bool hasRport = false;               // rport present, with or without a value
    std::optional<std::uint16_t> rport;  // its value, when it has one
    std::string params;                  // every parameter, from the first ';' ("" when none)
};

// The first Via of a value that may hold a comma-separated list: the topmost one.
std::optional<SipVia> ParseVia(std::string_view value);

// Every Via of one header value, in order; nullopt when any of them is malformed.
std::optional<std::vector<SipVia>> ParseViaList(std::string_view value);

// Whether a Via's sent-by is the given one ("host" or "host:port", IPv6 in brackets): host
// without regard to case, ports equal, an absent port counting as 5060 (5061 over TLS).
bool SentByMatches(const SipVia& via, std::string_view sentBy);

// A named address or a bare one, with the header's parameters (RFC 3261 section 20.10):
//   "Desk \"2\"" <sip:a@b;transport=tcp>;tag=1    display-name, URI in <...>, parameters
//   Desk <sip:a@b>                                 display-name as tokens
//   sip:a@b;tag=1                                  no brackets: the parameters belong to the header
struct SipNameAddr {
    std::string displayName; // quotes removed, escapes resolved; "" when none
    std::string uri;
    std::string params; // the header's parameters from the first ';' ("" when none)

    // A header parameter (case-insensitive name): "" for a flag, nullopt when absent.
    std::optional<std::string> Param(std::string_view name) const;
};
std::optional<SipNameAddr> ParseNameAddr(std::string_view value);

// A parameter of a ";name=value;..." list (case-insensitive name); "" for a flag parameter,
// nullopt when absent. Quotes around the value are removed.
std::optional<std::string> FindParam(std::string_view params, std::string_view name);

// The tag parameter of a From or To header value ("" when none).
std::string TagOf(std::string_view nameAddr);

struct SipCSeq {
    std::uint32_t number = 0;
    std::string method;
};
std::optional<SipCSeq> ParseCSeq(std::string_view value);

// Splits a header value at commas that are neither inside quotes nor inside <...>; blank items
// are left out.
void SplitHeaderList(std::string_view value, std::vector<std::string>& out);

} // namespace didud::sip
