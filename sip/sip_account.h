#pragma once
// The SIP account the phone line uses, as the user enters it.

#include <string>

namespace didud {

struct SipAccount {
    std::string server;   // "host" or "host:port"; IPv4, [IPv6] or a DNS name
    std::string user;     // the user part of our address, sip:user@server
    std::string authName; // empty: the user name
    std::string password;
    bool tcp = false;
    bool registerWithServer = true;

    bool operator==(const SipAccount&) const = default;
};

// The name digest authentication uses.
inline const std::string& AuthNameOf(const SipAccount& account) {
    return account.authName.empty() ? account.user : account.authName;
}

// Without a server and a user name the line cannot work at all.
inline bool IsConfigured(const SipAccount& account) {
    return !account.server.empty() && !account.user.empty();
}

} // namespace didud
