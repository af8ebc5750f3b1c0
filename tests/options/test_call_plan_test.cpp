// Which line a test call goes through: never a second binding of the account in use.
#include "app/test_call_plan.h"

#include <gtest/gtest.h>

namespace didud {
namespace {

// Only the fields the cases vary are set here; transport and dial target stay as a
// default-constructed SipAccount has them.
SipAccount Account(std::string server, std::string user, std::string password = "pw",
                   bool registerWithServer = true) {
    SipAccount account;
    account.server = std::move(server);
    account.user = std::move(user);
    account.password = std::move(password);
    account.registerWithServer = registerWithServer;
    return account;
}

TEST(TestCallPlanTest, NeverASecondBindingOfTheAccountInUse) {
    // The running line's account is fritz.box, user 620, with registration on, and every case's
    // dialog account is compared against it.
    const SipAccount inUse = Account("fritz.box", "620");
    // Each row gives the dialog's account, whether a SIP line runs, the expected route and, for
    // OwnLine only, whether the plan's account must register.
    const struct {
        const char* what;
        SipAccount onScreen;
        bool lineRunning;
        TestCallRoute route;
        bool registers;
    } cases[] = {
        {"the account in use", inUse, true, TestCallRoute::RunningLine, false},
        {"another password for it", Account("fritz.box", "620", "new"), true,
         TestCallRoute::OwnLine, false},
        {"it over TCP",
         [&] {
             // Only the transport differs, which gives a line of its own that does not register,
             // as with a new password.
             auto a = inUse;
             a.transport = didud::SipTransport::Tcp;
             return a;
         }(),
         true, TestCallRoute::OwnLine, false},
        {"it with a number to call",
         [&] {
             auto a = inUse;
             a.dialTarget = "**9";
             return a;
         }(),
         true, TestCallRoute::RunningLine, false},
        {"another user", Account("fritz.box", "621"), true, TestCallRoute::OwnLine, true},
        {"another server", Account("sip.example.net", "620"), true, TestCallRoute::OwnLine, true},
        {"no SIP line running", inUse, false, TestCallRoute::OwnLine, true},
        {"registration off on screen", Account("sip.example.net", "7", "pw", false), false,
         TestCallRoute::OwnLine, false},
    };
    for (const auto& c : cases) {
        // A null in-use account stands for no SIP line running.
        const TestCallPlan plan = PlanTestCall(c.onScreen, c.lineRunning ? &inUse : nullptr);
        EXPECT_EQ(plan.route, c.route) << c.what;
        // plan.account is checked only on OwnLine plans, where its password must equal the
        // dialog's.
        if (plan.route == TestCallRoute::OwnLine) {
            EXPECT_EQ(plan.account.registerWithServer, c.registers) << c.what;
            EXPECT_EQ(plan.account.password, c.onScreen.password) << c.what;
        }
    }
}

TEST(TestCallPlanTest, ALineInUseWithoutRegistrationHasNoBindingToKeep) {
    // The server and user match, but the line in use does not register, so there is nothing to
    // keep and the own line registers as the dialog asks.
    const SipAccount inUse = Account("pbx.example.net", "20", "pw", false);
    const TestCallPlan plan = PlanTestCall(Account("pbx.example.net", "20", "pw", true), &inUse);
    EXPECT_EQ(plan.route, TestCallRoute::OwnLine);
    EXPECT_TRUE(plan.account.registerWithServer);
}

} // namespace
} // namespace didud
