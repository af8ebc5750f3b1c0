#include "app/test_call_plan.h"

namespace didud {

namespace {

// The number to call is handed to each call: it does not make another account.
bool SameAccount(const SipAccount& a, const SipAccount& b) {
    SipAccount withTarget = a;
    withTarget.dialTarget = b.dialTarget;
    return withTarget == b;
}

} // namespace

TestCallPlan PlanTestCall(const SipAccount& onScreen, const SipAccount* running) {
    if (running != nullptr && SameAccount(*running, onScreen)) {
        return {TestCallRoute::RunningLine, {}};
    }
    TestCallPlan plan{TestCallRoute::OwnLine, onScreen};
    const bool sameBinding = running != nullptr && running->registerWithServer &&
                             running->server == onScreen.server && running->user == onScreen.user;
    if (sameBinding) {
        plan.account.registerWithServer = false;
    }
    return plan;
}

} // namespace didud
