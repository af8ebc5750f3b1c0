/*
 * Turns the user's server text into socket addresses in the order to try them. IP literals are
 * converted directly with inet_pton. A name without a port goes through an SRV lookup and then
 * getaddrinfo for each target. A name with a port, or one whose SRV lookup finds nothing, is
 * resolved on its own. RAII holders free the getaddrinfo and DnsQuery lists on every return.
 * SockaddrText prints addresses back as host:port, which the socket code also trims to get a local
 * IP.
 */
#include "sip/win32/server_resolver.h"

#include "sip/sip_server_list.h"
#include "sip/win32/win32_random.h"

#include <windns.h>

#include <algorithm>
#include <cstring>

namespace didud {
namespace {

// Frees the getaddrinfo list when the lookup is done, on every return path.
struct AddrInfoList {
    addrinfo* head = nullptr;
    AddrInfoList() = default;
    ~AddrInfoList() {
        if (head != nullptr) {
            freeaddrinfo(head);
        }
    }
    AddrInfoList(const AddrInfoList&) = delete;
    AddrInfoList& operator=(const AddrInfoList&) = delete;
};

// Frees a DnsQuery record list with DnsFreeRecordList on scope exit.
struct DnsRecords {
    PDNS_RECORD head = nullptr;
    DnsRecords() = default;
    ~DnsRecords() {
        if (head != nullptr) {
            DnsRecordListFree(head, DnsFreeRecordList);
        }
    }
    DnsRecords(const DnsRecords&) = delete;
    DnsRecords& operator=(const DnsRecords&) = delete;
};

// Appends every address getaddrinfo finds for host:port; false when there is none.
bool LookUp(const std::string& host, std::uint16_t port, bool tcp,
            std::vector<sockaddr_storage>& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Setting the socket type makes getaddrinfo return each address once for this transport,
    // rather than once per socket type.
    hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
    AddrInfoList list;
    // The port is passed as a decimal service string, so each result already carries it in network
    // order.
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list.head) != 0) {
        return false;
    }
    bool any = false;
    for (const addrinfo* a = list.head; a != nullptr; a = a->ai_next) {
        // Only IPv4 and IPv6 entries that fit a sockaddr_storage are kept. A lookup that finds
        // nothing else returns false.
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
            a->ai_addrlen <= sizeof(sockaddr_storage)) {
            sockaddr_storage s{};
            std::memcpy(&s, a->ai_addr, a->ai_addrlen);
            out.push_back(s);
            any = true;
        }
    }
    return any;
}

// Udp, and any value not named, gets the UDP prefix.
const char* SrvPrefix(SipTransport transport) {
    switch (transport) {
    case SipTransport::Tcp:
        return "_sip._tcp.";
    case SipTransport::Tls:
        return "_sips._tcp.";
    case SipTransport::Udp:
        break;
    }
    return "_sip._udp.";
}

// The SRV records of _sip._udp, _sip._tcp or _sips._tcp.<name> in the order to try them: by
// priority, and by weight at random within one priority (RFC 3263, RFC 2782).
std::vector<sip::SrvRecord> SrvLookUp(const std::string& name, SipTransport transport) {
    // For example, the name example.com over TLS queries _sips._tcp.example.com.
    const std::string query = SrvPrefix(transport) + name;
    DnsRecords records;
    std::vector<sip::SrvRecord> targets;
    // Any DNS error, no such record included, returns an empty list, so the caller falls back to
    // the plain name.
    if (DnsQuery_A(query.c_str(), DNS_TYPE_SRV, DNS_QUERY_STANDARD, nullptr, &records.head,
                   nullptr) != 0) {
        return targets;
    }
    for (PDNS_RECORD r = records.head; r != nullptr; r = r->pNext) {
        // Other record types in the answer are skipped, and so are SRV records without a target.
        if (r->wType == DNS_TYPE_SRV && r->Data.SRV.pNameTarget != nullptr) {
            const std::string target = r->Data.SRV.pNameTarget;
            if (target.empty() || target == ".") {
                continue; // "no service here"
            }
            targets.push_back(
                {target, r->Data.SRV.wPort, r->Data.SRV.wPriority, r->Data.SRV.wWeight});
        }
    }
    // The ordering by priority and the weighted random draw are left to OrderSrvRecords, with
    // system randomness as the source.
    return sip::OrderSrvRecords(std::move(targets), [] { return SystemRandom64(); });
}

} // namespace

bool LiteralToSockaddr(const sip::ServerAddress& address, sockaddr_storage& out,
                       std::uint16_t defaultPort) {
    // Zeroed first so every byte not set below is zero; BigRequestStream compares addresses byte
    // for byte.
    out = sockaddr_storage{};
    // PortOrDefault gives the explicit port if there is one, else defaultPort. htons puts it in
    // the network byte order that sockaddr needs.
    const u_short port = htons(address.PortOrDefault(defaultPort));
    if (address.kind == sip::ServerAddress::Kind::IPv4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
        v4->sin_family = AF_INET;
        v4->sin_port = port;
        return inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr) == 1;
    }
    if (address.kind == sip::ServerAddress::Kind::IPv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = port;
        return inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr) == 1;
    }
    // A name gets no lookup here and is refused.
    return false;
}

ResolvedServer ResolveServer(const std::string& serverText, SipTransport transport) {
    const bool tcp = IsStream(transport);
    ResolvedServer result;
    const auto address = sip::ParseServerAddress(serverText);
    if (!address) {
        result.error = "the server \"" + serverText + "\" is not a valid address";
        return result;
    }
    // Literals never touch DNS. Their default port depends on the transport through
    // DefaultSipPort.
    if (address->kind != sip::ServerAddress::Kind::Name) {
        sockaddr_storage s{};
        if (LiteralToSockaddr(*address, s, DefaultSipPort(transport))) {
            result.addresses.push_back(s);
        } else {
            result.error = "the server address is not valid";
        }
        return result;
    }
    // SRV is tried only when no port was given. An explicit port means the name is used directly.
    if (!address->port) {
        // Every address of every target, in the targets' order.
        for (const sip::SrvRecord& t : SrvLookUp(address->host, transport)) {
            // A target whose lookup fails is skipped, and the addresses of the other targets still
            // count.
            LookUp(t.target, t.port, tcp, result.addresses);
        }
    }
    // Reached when a port was given or SRV produced nothing usable. The name itself is then looked
    // up on its port or on the transport's default.
    if (result.addresses.empty()) {
        LookUp(address->host, address->PortOrDefault(DefaultSipPort(transport)), tcp,
               result.addresses);
    }
    if (result.addresses.empty()) {
        result.error = "name not found";
    }
    return result;
}

std::string SockaddrText(const sockaddr_storage& address) {
    // INET6_ADDRSTRLEN also fits any IPv4 text. The buffer is zero-filled, so a failed inet_ntop
    // yields an empty host.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        std::string out;
        // IPv6 hosts are bracketed, so the last colon always separates the port; LocalText and
        // LocalAddressTowards rely on that through rfind(':').
        out.push_back('[');
        out.append(text).append("]:").append(std::to_string(ntohs(v6->sin6_port)));
        return out;
    }
    // Any other address family prints as empty.
    return {};
}

} // namespace didud
