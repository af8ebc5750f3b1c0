// The link's transport switched between two lines: the hook moves, message numbers translate.
#include "app/switchable_transport.h"
#include "skype/skype_control.h"
#include "tests/skype/fake_skype_transport.h"

#include <gtest/gtest.h>

namespace didud {
namespace {

// The SIP fake uses its own attach and discover message numbers, so any broadcast on it shows
// whether the link's numbers were translated.
TEST(SwitchableTransportTest, TheLinkKeepsWorkingAcrossASwitchOfLine) {
    testing::FakeSkypeTransport skype;
    testing::FakeSkypeTransport sip;
    sip.attachMessage = 0xC5A0;
    sip.discoverMessage = 0xC5A1;
    SwitchableTransport transport(skype);
    TSkypeControl link(transport);
    std::vector<std::string> calls;
    link.OnCallInfo = [&](std::int32_t id, TSkypeCallProperty, const std::string& value) {
        calls.push_back(std::to_string(id) + " " + value);
    };
    link.Attach(4);
    ASSERT_EQ(skype.broadcasts.size(), 1u);
    EXPECT_EQ(skype.broadcasts[0].msg, skype.discoverMessage);
    skype.AttachNow();
    EXPECT_TRUE(link.Attached());
    link.PlaceCall("+1");
    EXPECT_EQ(skype.Commands().back(), "CALL +1");

    // Switching moves the hook from the old fake to the new one. The link then attaches again over
    // the new line.
    transport.SwitchTo(sip);
    EXPECT_FALSE(skype.Hooked()) << "the old line lets go of the hook";
    EXPECT_TRUE(sip.Hooked());
    link.Attach(4);
    ASSERT_EQ(sip.broadcasts.size(), 1u);
    EXPECT_EQ(sip.broadcasts[0].msg, 0xC5A1u) << "the discover message in the new line's number";
    // The attach status comes from window kSkypeWindow + 7, and the later call text from that same
    // window is what reaches OnCallInfo.
    EXPECT_TRUE(sip.DeliverAttachStatus(0, testing::FakeSkypeTransport::kSkypeWindow + 7));
    link.PlaceCall("+2");
    EXPECT_EQ(sip.Commands().back(), "CALL +2");
    sip.DeliverText("CALL 5 STATUS RINGING", testing::FakeSkypeTransport::kSkypeWindow + 7);
    EXPECT_EQ(calls, std::vector<std::string>{"5 RINGING"});
    // A delivery to the unhooked fake returns false, and no second call entry appears.
    EXPECT_FALSE(skype.DeliverText("CALL 6 STATUS RINGING")) << "the old line is not heard";

    // Switching back moves the hook back again.
    transport.SwitchTo(skype);
    EXPECT_TRUE(skype.Hooked());
    EXPECT_FALSE(sip.Hooked());
}

} // namespace
} // namespace didud
