// The real TSkypeControl over SipSkypeTransport, with the line on a fake network and a manual
// clock: attach, PING and PONG while the line is ready, and a call from CALL to FINISHED.

#include "sip/sip_skype_transport.h"
#include "skype/skype_control.h"
#include "tests/sip/sip_line_harness.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace didud {
namespace {

using testing::LineHarness;
using Words = std::vector<std::string>;

// Each test gets a fresh line on the fake network, a transport over it and a TSkypeControl over
// that transport. The transport is handed a post function that only queues tasks in `posted`, so a
// test decides when deferred deliveries run.
class OverSip : public ::testing::Test {
protected:
    OverSip()
        : transport(*h.line,
                    [this](std::function<void()> task) { posted.push_back(std::move(task)); }),
          control(transport) {
        // Every callback appends to `events` in arrival order, so a test can compare the whole
        // sequence at once. Call info is written as "id WORD value", for example "1 STATUS
        // RINGING".
        control.OnPong = [this](TSkypeControl&) { events.push_back("PONG"); };
        control.OnCallInfo = [this](std::int32_t id, TSkypeCallProperty prop,
                                    const std::string& value) {
            events.push_back(std::to_string(id) + " " + SkypeWord(prop) + " " + value);
        };
        control.OnAttachSuccess = [this](TSkypeControl&) { events.push_back("attached"); };
        control.OnCopyData = [this](const std::string& text) { received.push_back(text); };
    }

    // Runs what was posted, as the message loop would, until nothing is left.
    void RunPosted() {
        // The task is moved out and popped before it runs, so a task that posts more work can push
        // onto the deque safely. The loop checks for emptiness again after each task, so work
        // posted by a task runs in the same call.
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }

    // The declaration order matters: `h` and `posted` are built before `transport`, which binds to
    // `*h.line` and posts into `posted`. `control` is built last, over `transport`. Reordering
    // these members would hand the constructors objects that do not exist yet.
    LineHarness h;
    std::deque<std::function<void()>> posted;
    SipSkypeTransport transport;
    TSkypeControl control;
    Words events;
    Words received;
};

TEST_F(OverSip, AttachesAndAnswersPingOnlyWhileReady) {
    ASSERT_TRUE(control.Hooked());
    control.Attach(4);
    // At this point the answers to Attach are only queued; nothing has reached the callbacks.
    EXPECT_TRUE(events.empty()) << "the attach answer is posted, not sent back at once";
    RunPosted();
    EXPECT_TRUE(control.Attached());
    EXPECT_EQ(control.SkypeWindow(), SipSkypeTransport::kLineWindow);
    EXPECT_EQ(events, Words{"attached"});
    // The identification went to the line, and its answers arrive as Skype's would.
    EXPECT_EQ(received, (Words{"OK", "PROTOCOL 4"}));
    EXPECT_EQ(control.Protocol(), 4);

    // Ping succeeds as a send while the line is still connecting, but no PONG follows until
    // `h.Ready()`.
    EXPECT_TRUE(control.Ping());
    RunPosted();
    EXPECT_EQ(events, Words{"attached"}) << "no PONG while connecting";

    h.Ready();
    EXPECT_TRUE(control.Ping());
    EXPECT_EQ(events, Words{"attached"}) << "never inside the send";
    RunPosted();
    EXPECT_EQ(events, (Words{"attached", "PONG"}));
}

TEST_F(OverSip, ACallFromRoutingThroughRingingToFinished) {
    h.Ready();
    control.Attach(4);
    RunPosted();
    events.clear();
    // As the program does: the partner handle is asked for on ROUTING.
    control.OnCallInfo = [this](std::int32_t id, TSkypeCallProperty prop,
                                const std::string& value) {
        events.push_back(std::to_string(id) + " " + SkypeWord(prop) + " " + value);
        if (value == "ROUTING") {
            control.GetCallProperty(id, cpPartnerHandle);
        }
    };
    control.PlaceCall("+4930123");
    RunPosted();
    // `value()` throws if no INVITE went out, and that ends the test.
    const sip::SipMessage invite = h.LastOf("INVITE").value();
    h.Answer(invite, 180, "Ringing");
    RunPosted();
    // The manual clock moves 5000 ms while the call rings, which is where "Rang for 5 s" in the
    // outcome comes from.
    h.Advance(5000);
    control.SetCallProperty(1, cpStatus, "FINISHED");
    const sip::SipMessage cancel = h.LastOf("CANCEL").value();
    h.Answer(cancel, 200, "OK");
    // The 200 closes the CANCEL. The 487 ends the INVITE, which gives the last STATUS FINISHED.
    h.Answer(invite, 487, "Request Terminated");
    RunPosted();
    EXPECT_EQ(events, (Words{"1 STATUS ROUTING", "1 PARTNER_HANDLE +4930123", "1 STATUS RINGING",
                             "1 STATUS FINISHED"}));
    EXPECT_EQ(h.line->LastCallOutcome(), "Rang for 5 s and hung up");
}

TEST_F(OverSip, NothingArrivesAfterTheTransportIsGoneOrFromAnotherWindow) {
    // A handle other than `kLineWindow` is answered with 0, and nothing is sent or posted.
    EXPECT_EQ(transport.SendCopyData(0x1234, 0, CopyDataRecord{}), 0);
    const char text[] = {'P', 'I', 'N', 'G'}; // no terminating zero: read within cbData only
    CopyDataRecord record;
    record.cbData = sizeof text;
    record.lpData = text;
    h.Ready();
    EXPECT_EQ(transport.SendCopyData(SipSkypeTransport::kLineWindow, 0, record), 1);
    // `h.notes` stays empty because the line's notifications now go to the transport and not to
    // the harness.
    EXPECT_EQ(h.notes, Words{}) << "the transport took over the line's notifications";
    // The single queued task is the answer to the PING.
    EXPECT_EQ(posted.size(), 1U);
    {
        // A second transport posts into `later`. Its hook fails the test if it is ever called.
        std::deque<std::function<void()>> later;
        SipSkypeTransport gone(
            *h.line, [&](std::function<void()> task) { later.push_back(std::move(task)); });
        gone.HookApplicationWindow([](SkypeMessage&) {
            ADD_FAILURE() << "delivered after destruction";
            return true;
        });
        gone.BroadcastDiscover(SipSkypeTransport::kDiscoverMessage, 0, 0);
        // After the swap, `posted` holds the discovery answer queued by `gone`, and `later` holds
        // the PING answer, which is dropped at the end of the scope. `gone` is destroyed there
        // too, so RunPosted then runs a task that belongs to a transport that no longer exists.
        posted.swap(later);
    }
    RunPosted();
}

} // namespace
} // namespace didud
