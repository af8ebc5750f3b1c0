// The order in which the servers of a name are tried, and the list the line moves down.

#include "sip/sip_server_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace didud {
namespace {

using sip::OrderSrvRecords;
using sip::ServerList;
using sip::SrvRecord;

// Keeps only the target names, so orders compare as plain strings.
std::vector<std::string> Targets(const std::vector<SrvRecord>& records) {
    std::vector<std::string> out;
    for (const SrvRecord& r : records) {
        out.push_back(r.target);
    }
    return out;
}

// A small deterministic source of 64-bit numbers, shared by every call that is given it.
struct Lcg {
    // A fixed seed makes every run draw the same sequence.
    std::uint64_t state = 12345;
    // The lambda captures this, so each copy of the returned function advances the same state, and
    // the Lcg must outlive it.
    std::function<std::uint64_t()> Source() {
        return [this] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Shifting by 11 drops the weak low bits and leaves a 53-bit number.
            return state >> 11;
        };
    }
};

// Fields are target, port, priority, weight. c (priority 20) and d (30) must always follow the two
// priority-10 records, though c has the largest weight; a and b may come in either order.
TEST(SrvOrder, LowerPriorityFirstWhateverTheWeights) {
    const std::vector<SrvRecord> records = {
        {"c", 5060, 20, 100}, {"a", 5060, 10, 0}, {"d", 5060, 30, 5}, {"b", 5060, 10, 0}};
    Lcg lcg;
    const auto random = lcg.Source();
    for (int i = 0; i < 20; ++i) {
        const auto ordered = Targets(OrderSrvRecords(records, random));
        ASSERT_EQ(ordered.size(), 4U);
        EXPECT_EQ(ordered[2], "c");
        EXPECT_EQ(ordered[3], "d");
    }
}

TEST(SrvOrder, WithinAPriorityEachGoesFirstInProportionToItsWeight) {
    const std::vector<SrvRecord> records = {{"heavy", 5060, 10, 60},
                                            {"light", 5060, 10, 20},
                                            {"zero", 5060, 10, 0},
                                            {"mid", 5060, 10, 20}};
    Lcg lcg;
    const auto random = lcg.Source();
    std::map<std::string, int> first;
    constexpr int kRounds = 10000;
    for (int i = 0; i < kRounds; ++i) {
        const auto ordered = OrderSrvRecords(records, random);
        ASSERT_EQ(ordered.size(), 4U);
        ++first[ordered.front().target];
    }
    // 60 : 20 : 20 out of 100, and a zero weight only on the draw of 0 (1 in 101).
    EXPECT_NEAR(first["heavy"], kRounds * 60 / 101, kRounds / 50);
    EXPECT_NEAR(first["light"], kRounds * 20 / 101, kRounds / 50);
    EXPECT_NEAR(first["mid"], kRounds * 20 / 101, kRounds / 50);
    EXPECT_LT(first["zero"], kRounds / 40);
}

// Replace returns false here because there was no current server to keep. The duplicate is
// dropped, and moving past the end keeps returning nullopt.
TEST(ServerList, MovesDownTheListThenIsUsedUp) {
    ServerList list;
    EXPECT_FALSE(list.Current());
    EXPECT_FALSE(list.Replace({"192.0.2.1:5060", "192.0.2.2:5060", "192.0.2.1:5060"}));
    EXPECT_EQ(list.Size(), 2U) << "a duplicate is tried once";
    EXPECT_EQ(list.Current(), "192.0.2.1:5060");
    EXPECT_EQ(list.MoveOn(), "192.0.2.2:5060");
    EXPECT_EQ(list.MoveOn(), std::nullopt);
    EXPECT_EQ(list.MoveOn(), std::nullopt);
}

// After moving to the second server, a fresh list that still holds it keeps it current and Replace
// returns true. If it is gone, Replace returns false and the first fresh entry becomes current.
TEST(ServerList, AFreshLookupKeepsTheServerInUseWhenItIsStillThere) {
    const struct {
        const char* name;
        std::vector<std::string> fresh;
        bool kept;
        const char* current;
    } cases[] = {
        {"still there, elsewhere in the list",
         {"192.0.2.9:5060", "192.0.2.2:5060"},
         true,
         "192.0.2.2:5060"},
        {"gone", {"192.0.2.9:5060", "192.0.2.8:5060"}, false, "192.0.2.9:5060"},
    };
    for (const auto& c : cases) {
        ServerList list;
        list.Replace({"192.0.2.1:5060", "192.0.2.2:5060"});
        list.MoveOn();
        EXPECT_EQ(list.Replace(c.fresh), c.kept) << c.name;
        EXPECT_EQ(list.Current(), c.current) << c.name;
    }
}

} // namespace
} // namespace didud
