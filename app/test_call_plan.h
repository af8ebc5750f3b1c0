#pragma once
// Which line a test call from the "Phone line" dialog goes through. A registrar may keep one
// binding per account (home routers do): a second line registering the account in use would
// replace the running line's binding and, on leaving, remove it.

#include "sip/sip_account.h"

namespace didud {

enum class TestCallRoute {
    RunningLine, // the values on screen are the account in use: its line places the call
    OwnLine,     // a line made for the call alone, with `account`
};

struct TestCallPlan {
    TestCallRoute route = TestCallRoute::OwnLine;
    SipAccount account; // for OwnLine
};

// `running` is the account of the SIP line in use, null when the program talks through Skype.
// The same account goes through the running line; another account on the same server and user
// gets a line of its own that does not register, so the running line's binding stays; anything
// else gets a line of its own as entered.
TestCallPlan PlanTestCall(const SipAccount& onScreen, const SipAccount* running);

} // namespace didud
