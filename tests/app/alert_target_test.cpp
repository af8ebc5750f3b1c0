// The number the alert dials, and the main window's "a number is set": the SIP line's number to
// call when one is set on that line, "+" and the stored phone number otherwise.
#include "tests/app/main_form_fixture.h"

namespace didud::test {
namespace {

using ::testing::ElementsAre;

struct TargetCase {
    const char* name;
    bool sipLine;
    bool phoneStored;
    const char* dialTarget; // SipDialTarget as stored; "" when absent
    const char* dialled;    // the alert's CALL command; nullptr: no number set
};

class AlertTargetTest : public MainFormTest, public ::testing::WithParamInterface<TargetCase> {
protected:
    // The game ends while armed, if the box can be armed; the commands sent for it.
    std::vector<std::string> AlertCommands() {
        windows.windows = {Watcher("10.0.0.1:27015")};
        Poll();
        form->tmrPingSkypeTimer(); // the status row and its pictures follow
        if (!form->cbDidud.Enabled()) {
            return {};
        }
        skype.sent.clear();
        form->cbDidud.SetChecked(true);
        windows.windows = {Watcher("10.0.0.1:27015", "Game over", false)};
        Poll();
        return Commands();
    }
};

TEST_P(AlertTargetTest, WarningArmingAndTheCall) {
    const TargetCase& c = GetParam();
    Stored()["UseSilentMode"] = 0u;
    if (c.sipLine) {
        Stored()["PhoneLine"] = 1u;
        Stored()["SipServer"] = std::string("192.168.178.1");
        Stored()["SipUser"] = std::string("620");
        sipStatus = SipLineState::Ready;
    }
    if (!c.phoneStored) {
        Stored().erase("PhoneNumber");
    }
    if (*c.dialTarget != '\0') {
        Stored()["SipDialTarget"] = std::string(c.dialTarget);
    }
    Start();
    MakeSkypeAlive();
    const bool numberSet = c.dialled != nullptr;
    const auto commands = AlertCommands();
    EXPECT_EQ(form->lblphonenumberst.Visible(), !numberSet);
    EXPECT_EQ(form->pngOK.Visible(), numberSet);
    if (!numberSet) {
        EXPECT_TRUE(commands.empty()) << "the box cannot be armed";
        EXPECT_EQ(tray.hint, "ZAF Didud - not working");
        return;
    }
    EXPECT_THAT(commands, ElementsAre(std::string("CALL ") + c.dialled));

    // The call is known by the partner handle the line reports: the same text.
    skype.DeliverText("CALL 7 STATUS ROUTING");
    skype.DeliverText(std::string("CALL 7 PARTNER_HANDLE ") + c.dialled);
    EXPECT_EQ(form->FDidudCallId, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AlertTargetTest,
    ::testing::Values(
        TargetCase{"SkypeDialsThePhoneNumber", false, true, "", "+33612345678"},
        TargetCase{"SkypeIgnoresTheSipTarget", false, true, "**9", "+33612345678"},
        TargetCase{"SkypeWithoutPhoneNumberHasNone", false, false, "**9", nullptr},
        TargetCase{"SipWithoutTargetDialsThePhoneNumber", true, true, "", "+33612345678"},
        TargetCase{"SipWithoutEitherHasNone", true, false, "", nullptr},
        TargetCase{"SipDialsTheInternalNumber", true, true, "**9", "**9"},
        TargetCase{"SipTargetNeedsNoPhoneNumber", true, false, "**610", "**610"},
        TargetCase{"SipNationalNumberWithoutBlanks", true, false, "030 123456", "030123456"},
        TargetCase{"SipAddress", true, false, "sip:me@example.org", "sip:me@example.org"},
        TargetCase{"SipUnusableTargetIsNoNumber", true, true, "tel:123", nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace didud::test
