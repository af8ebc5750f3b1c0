#pragma once
// The requests this line sends, from its account and its address: URIs with the user name
// escaped, Via with a fresh branch, tags, Call-IDs and the headers every request carries.

#include "sip/sip_account.h"
#include "sip/sip_message.h"

#include <cstdint>
#include <functional>
#include <string>

namespace didud::sip {

inline constexpr const char* kUserAgent = "ZAF Didud";
// The methods the line takes when they come in (an INVITE is taken to be declined).
inline constexpr const char* kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, UPDATE";

// A request without Via: method, Request-URI, Max-Forwards, From, To, Call-ID and CSeq.
SipMessage MakeRequest(const std::string& method, const std::string& uri, const std::string& from,
                       const std::string& to, const std::string& callId, std::uint32_t cseq);

// "<uri>": a URI as a named address.
std::string Bracketed(const std::string& uri);

// "UDP", "TCP", "TLS": the transport as a Via names it.
const char* ViaTransportName(SipTransport transport);
// ";transport=tcp", ";transport=tls", or nothing for UDP: the parameter of our Contact.
const char* ContactTransportParameter(SipTransport transport);

// Sets the CSeq number, keeping the request's method.
void SetCSeq(SipMessage& request, std::uint32_t number);

class RequestFactory {
public:
    // `domain` is the server as it goes into our URIs ("127.0.0.1", "sip.example.net:5070").
    RequestFactory(const SipAccount& account, std::string domain,
                   std::function<std::uint64_t()> random);

    // Our address as the server sees it ("192.0.2.7:50000"), once the network is up.
    void SetLocal(std::string local) { local_ = std::move(local); }
    const std::string& Local() const { return local_; }
    const std::string& Domain() const { return domain_; }
    SipTransport Transport() const { return transport_; }

    // 16 hex digits of randomness: tags, Call-IDs, cnonces.
    std::string NewToken() const;
    std::string NewBranch() const;
    // "SIP/2.0/UDP local;branch=...;rport" with a fresh branch.
    std::string NewVia() const;

    // "sip:user@domain" with the user escaped.
    std::string AddressOfRecord() const;
    // "<sip:user@local>" (";transport=tcp" over TCP, ";transport=tls" over TLS).
    std::string Contact() const;
    // "sip:userPart@domain" for a user part already on the wire's terms.
    std::string UriAtDomain(const std::string& userPart) const;

    // A request with a fresh Via, sent from us ("<aor>;tag=fromTag").
    SipMessage NewRequest(const std::string& method, const std::string& uri,
                          const std::string& fromTag, const std::string& to,
                          const std::string& callId, std::uint32_t cseq) const;

private:
    std::string userPart_;
    SipTransport transport_;
    std::string domain_;
    std::string local_;
    std::function<std::uint64_t()> random_;
};

} // namespace didud::sip
