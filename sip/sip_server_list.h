#pragma once
// The servers a name leads to, in the order to try them (RFC 3263 section 4.3): the SRV targets
// by priority, and within one priority in the weighted random order of RFC 2782; then every
// address of each target. The line moves down the list when a server does not answer, cannot
// be reached or answers 503; the name is looked up again at each registration cycle and once
// the list is used up.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace didud::sip {

struct SrvRecord {
    std::string target;
    std::uint16_t port = 0;
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
};

// The records in the order to try them: lower priority first; within one priority each next
// record drawn with a chance proportional to its weight (zero weights rarely first), as RFC
// 2782 says. `random` gives 64 random bits.
std::vector<SrvRecord> OrderSrvRecords(std::vector<SrvRecord> records,
                                       const std::function<std::uint64_t()>& random);

// The looked-up servers ("192.0.2.1:5060") and the one in use.
class ServerList {
public:
    // A fresh lookup's list. The server in use stays in use when the new list still has it
    // (true); otherwise the list starts again at its first server (false). Duplicates are
    // dropped, the first place kept.
    bool Replace(std::vector<std::string> servers);
    // The server in use; nullopt when the list is empty or used up.
    std::optional<std::string> Current() const;
    // The next server after a failure of the current one; nullopt once every server failed
    // (the name is then to be looked up again).
    std::optional<std::string> MoveOn();
    std::size_t Size() const { return servers_.size(); }

private:
    std::vector<std::string> servers_;
    std::size_t current_ = 0;
};

} // namespace didud::sip
