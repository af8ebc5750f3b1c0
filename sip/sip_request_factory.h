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

    // Our address on our side ("192.0.2.7:50000"), once the network is up; it forgets the
    // public address of an earlier connection.
    void SetLocal(std::string local) {
        local_ = std::move(local);
        public_.clear();
    }
    const std::string& Local() const { return local_; }
    // The address a NAT in front of us shows the server ("203.0.113.9:40123"), as the
    // server told: it goes into our Contact, and into Via over UDP (over TCP and TLS the
    // answers come back on the connection whatever Via says).
    void SetPublic(std::string seen) { public_ = std::move(seen); }
    // The address our Contact names: the public one once known, else ours.
    const std::string& ContactAddress() const { return public_.empty() ? local_ : public_; }
    const std::string& Domain() const { return domain_; }
    SipTransport Transport() const { return transport_; }

    // 16 hex digits of randomness: tags, Call-IDs, cnonces.
    std::string NewToken() const;
    std::string NewBranch() const;
    // "SIP/2.0/UDP sent-by;branch=...;rport" with a fresh branch.
    std::string NewVia() const;

    // "sip:user@domain" with the user escaped.
    std::string AddressOfRecord() const;
    // "<sip:user@address>" (";transport=tcp" over TCP, ";transport=tls" over TLS).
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
    std::string public_;
    std::function<std::uint64_t()> random_;
};

} // namespace didud::sip
