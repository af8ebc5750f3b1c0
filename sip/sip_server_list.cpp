/*
 * Orders SRV records for trying and keeps the resulting server list with a cursor into it.
 * OrderSrvRecords stable-sorts by priority, so equal records keep their input order, then draws
 * each priority group by weight. ServerList keeps servers without duplicates, and current_ is the
 * index in use. When current_ equals the size, the list is used up and Current gives nullopt.
 */
#include "sip/sip_server_list.h"

#include <algorithm>

namespace didud::sip {

std::vector<SrvRecord> OrderSrvRecords(std::vector<SrvRecord> records,
                                       const std::function<std::uint64_t()>& random) {
    std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
        return a.priority < b.priority;
    });
    std::vector<SrvRecord> ordered;
    ordered.reserve(records.size());
    auto group = records.begin();
    while (group != records.end()) {
        const auto groupEnd = std::find_if(group, records.end(), [&](const SrvRecord& r) {
            return r.priority != group->priority;
        });
        // RFC 2782: zero weights first, then draw a number in [0, sum] and take the first
        // record whose running sum reaches it; repeat with the ones left.
        std::vector<SrvRecord> left(group, groupEnd);
        std::stable_partition(left.begin(), left.end(),
                              [](const SrvRecord& r) { return r.weight == 0; });
        while (!left.empty()) {
            std::uint64_t sum = 0;
            for (const SrvRecord& r : left) {
                sum += r.weight;
            }
            // The draw lies in [0, sum]. With weights 0, 1, 3 the sum is 4: a draw of 0 takes the
            // weight-0 record, 1 takes the weight-1 record, and 2 to 4 take the weight-3 one. When
            // every weight is 0, the draw is always 0 and the order stays as given.
            const std::uint64_t draw = random() % (sum + 1);
            std::uint64_t running = 0;
            auto chosen = left.begin();
            for (; chosen != left.end(); ++chosen) {
                running += chosen->weight;
                if (running >= draw) {
                    break;
                }
            }
            if (chosen == left.end()) {
                chosen = std::prev(left.end());
            }
            ordered.push_back(*chosen);
            left.erase(chosen);
        }
        group = groupEnd;
    }
    return ordered;
}

bool ServerList::Replace(std::vector<std::string> servers) {
    // The server in use is read before servers_ is replaced, because current_ indexes the old
    // list.
    const std::optional<std::string> inUse = Current();
    std::vector<std::string> unique;
    for (std::string& server : servers) {
        // The linear search keeps the first copy of each server, at the cost of quadratic time in
        // the list size.
        if (std::find(unique.begin(), unique.end(), server) == unique.end()) {
            unique.push_back(std::move(server));
        }
    }
    servers_ = std::move(unique);
    const auto found = inUse ? std::find(servers_.begin(), servers_.end(), *inUse) : servers_.end();
    if (found != servers_.end()) {
        current_ = static_cast<std::size_t>(found - servers_.begin());
        return true;
    }
    // An empty new list also lands here, and Current then returns nullopt.
    current_ = 0;
    return false;
}

std::optional<std::string> ServerList::Current() const {
    if (current_ >= servers_.size()) {
        return std::nullopt;
    }
    return servers_[current_];
}

std::optional<std::string> ServerList::MoveOn() {
    // The cursor stops at the size, so calling MoveOn again after the end keeps returning nullopt
    // instead of wrapping around.
    if (current_ < servers_.size()) {
        ++current_;
    }
    return Current();
}

} // namespace didud::sip
