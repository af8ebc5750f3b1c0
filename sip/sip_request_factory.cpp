/*
 * Builds the requests a line sends and the header values inside them. It works from the account's
 * escaped user part and transport, the server's domain, our local and public addresses, and an
 * injected random source. The free helpers assemble a request without Via, and SetCSeq later
 * renumbers one. RequestFactory::NewRequest adds a From that carries our address of record and the
 * tag, then puts a fresh Via first. SetLocal must run before any Via or Contact is built, because
 * both read the addresses it stores.
 */
#include "sip/sip_request_factory.h"

#include "sip/sip_user_part.h"

#include <cstdio>
#include <utility>

namespace didud::sip {

SipMessage MakeRequest(const std::string& method, const std::string& uri, const std::string& from,
                       const std::string& to, const std::string& callId, std::uint32_t cseq) {
    SipMessage m;
    m.isRequest = true;
    m.method = method;
    m.uri = uri;
    m.Add("Max-Forwards", "70");
    m.Add("From", from);
    m.Add("To", to);
    m.Add("Call-ID", callId);
    // The CSeq value pairs the number with the method, for example "1 REGISTER"; SetCSeq rebuilds
    // it the same way from request.method.
    m.Add("CSeq", std::to_string(cseq) + " " + method);
    return m;
}

std::string Bracketed(const std::string& uri) {
    std::string out;
    out.reserve(uri.size() + 2);
    out.push_back('<');
    out.append(uri);
    out.push_back('>');
    return out;
}

const char* ViaTransportName(SipTransport transport) {
    switch (transport) {
    case SipTransport::Tcp:
        return "TCP";
    case SipTransport::Tls:
        return "TLS";
    case SipTransport::Udp:
        // UDP breaks out to the return after the switch, so a transport value outside the three
        // cases also reads "UDP".
        break;
    }
    return "UDP";
}

const char* ContactTransportParameter(SipTransport transport) {
    switch (transport) {
    case SipTransport::Tcp:
        return ";transport=tcp";
    case SipTransport::Tls:
        return ";transport=tls";
    case SipTransport::Udp:
        break;
    }
    return "";
}

void SetCSeq(SipMessage& request, std::uint32_t number) {
    request.Set("CSeq", std::to_string(number) + " " + request.method);
}

RequestFactory::RequestFactory(const SipAccount& account, std::string domain,
                               std::function<std::uint64_t()> random)
    : userPart_(EscapeUserPart(account.user)), transport_(account.transport),
      domain_(std::move(domain)), random_(std::move(random)) {}

std::string RequestFactory::NewToken() const {
    // The buffer holds 16 hex digits plus the terminating zero. %016llx pads with zeros, so a
    // random 255 gives "00000000000000ff" and every token has the same length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random_()));
    return text;
}

std::string RequestFactory::NewBranch() const {
    // "z9hG4bK" is the RFC 3261 prefix that marks a branch as unique to its transaction.
    return "z9hG4bK" + NewToken();
}

std::string RequestFactory::NewVia() const {
    // Over TCP and TLS the sent-by is the local address, since answers come back on the
    // connection. Over UDP it is the Contact address, which becomes the public one once SetPublic
    // has given it.
    const std::string& sentBy = IsStream(transport_) ? local_ : ContactAddress();
    return std::string("SIP/2.0/") + ViaTransportName(transport_) + " " + sentBy +
           ";branch=" + NewBranch() + ";rport";
}

std::string RequestFactory::AddressOfRecord() const {
    return UriAtDomain(userPart_);
}

std::string RequestFactory::Contact() const {
    return "<sip:" + userPart_ + "@" + ContactAddress() + ContactTransportParameter(transport_) +
           ">";
}

std::string RequestFactory::UriAtDomain(const std::string& userPart) const {
    return "sip:" + userPart + "@" + domain_;
}

SipMessage RequestFactory::NewRequest(const std::string& method, const std::string& uri,
                                      const std::string& fromTag, const std::string& to,
                                      const std::string& callId, std::uint32_t cseq) const {
    SipMessage m = MakeRequest(method, uri, Bracketed(AddressOfRecord()) + ";tag=" + fromTag, to,
                               callId, cseq);
    // Via is inserted at the front because MakeRequest already added the other headers, and Via
    // has to come first.
    m.headers.insert(m.headers.begin(), SipHeader{"Via", NewVia()});
    return m;
}

} // namespace didud::sip
