#include "app/test_call_plan.h"

namespace didud {

TestCallPlan PlanTestCall(const SipAccount& onScreen, const SipAccount* running) {
    if (running != nullptr && *running == onScreen) {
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
