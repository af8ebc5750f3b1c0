// A test call from the "Phone line" dialog, over a fake line that speaks the Skype words.
#include "app/test_call.h"

#include "tests/skype/fake_skype_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud {
namespace {

// The texts the call reported, in order: progress updates in one list and end results in the
// other.
struct Recorded {
    std::vector<std::string> progress;
    std::vector<std::string> done;
};

// The lambdas capture r by reference, so r must outlive the call that holds them; the third report
// is left null.
TestCaller::Reports RecordInto(Recorded& r) {
    return {[&r](const std::string& t) { r.progress.push_back(t); },
            [&r](const std::string& t) { r.done.push_back(t); }, nullptr};
}

class TestCallTest : public ::testing::Test {
protected:
    // line and recorded are declared before call, so both are built before call, which is given
    // them.
    testing::FakeSkypeTransport line;
    Recorded recorded;
    // 3000 is the ring time; the first test finds it again as the ring timer's interval.
    TTestCall call{line, "+33612", 3000, RecordInto(recorded)};

    // Every single-call test starts here: the safety timer must already run after Start, before
    // the line's attach status arrives.
    void StartAndAttach() {
        call.Start();
        EXPECT_TRUE(call.tmrSafety.Enabled());
        line.DeliverAttachStatus(0);
    }
    bool Sent(const std::string& command) const {
        const auto commands = line.Commands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
};

TEST_F(TestCallTest, RingsForTheRingTimeThenHangsUpAndTakesTheLinesWords) {
    StartAndAttach();
    EXPECT_TRUE(Sent("CALL +33612"));
    // ROUTING alone does not start the ring timer; EARLYMEDIA does.
    line.DeliverText("CALL 7 STATUS ROUTING");
    EXPECT_FALSE(call.tmrRing.Enabled());
    line.DeliverText("CALL 7 STATUS EARLYMEDIA");
    EXPECT_TRUE(call.tmrRing.Enabled());
    EXPECT_EQ(call.tmrRing.Interval(), 3000u);
    line.DeliverText("CALL 7 STATUS RINGING");
    // EARLYMEDIA and then RINGING still give just one Ringing report.
    EXPECT_EQ(recorded.progress, std::vector<std::string>{"Ringing ..."}) << "once";
    EXPECT_FALSE(Sent("SET CALL 7 STATUS FINISHED"));
    call.tmrRing.Tick();
    EXPECT_TRUE(Sent("SET CALL 7 STATUS FINISHED"));
    // Words from the line given before FINISHED become the end result, instead of a text taken
    // from the status.
    call.LineOutcome("Rang for 3 s and hung up");
    line.DeliverText("CALL 7 STATUS FINISHED");
    EXPECT_EQ(recorded.done, std::vector<std::string>{"Rang for 3 s and hung up"});
    EXPECT_TRUE(call.Finished());
    EXPECT_FALSE(call.tmrSafety.Enabled());
    EXPECT_FALSE(call.tmrRing.Enabled());
}

TEST_F(TestCallTest, AnAnsweredCallIsHungUpAtOnce) {
    StartAndAttach();
    line.DeliverText("CALL 3 STATUS ROUTING");
    line.DeliverText("CALL 3 STATUS INPROGRESS");
    EXPECT_TRUE(Sent("SET CALL 3 STATUS FINISHED"));
    EXPECT_FALSE(call.tmrRing.Enabled());
}

TEST_F(TestCallTest, AnEndWithoutTheLinesWordsIsToldFromTheStatus) {
    const struct {
        const char* status;
        const char* words;
    } cases[] = {{"BUSY", "Busy"}, {"REFUSED", "Refused"}, {"FAILED", "The call failed"}};
    for (const auto& c : cases) {
        // Each status gets a fresh line and call, since each case ends its call.
        testing::FakeSkypeTransport fresh;
        Recorded r;
        TTestCall one(fresh, "+1", 1000, RecordInto(r));
        one.Start();
        fresh.DeliverAttachStatus(0);
        fresh.DeliverText("CALL 1 STATUS ROUTING");
        fresh.DeliverText(std::string("CALL 1 STATUS ") + c.status);
        EXPECT_EQ(r.done, std::vector<std::string>{c.words}) << c.status;
        // Words that arrive after the end add no second result.
        one.LineOutcome("late");
        EXPECT_EQ(r.done.size(), 1u);
    }
}

TEST_F(TestCallTest, TheSafetyTimerEndsACallTheLineNeverEnds) {
    StartAndAttach();
    line.DeliverText("CALL 4 STATUS ROUTING");
    // The line never ends this call, so only the safety timer's tick hangs it up and reports the
    // 40 s text.
    call.tmrSafety.Tick();
    EXPECT_TRUE(Sent("SET CALL 4 STATUS FINISHED"));
    ASSERT_EQ(recorded.done.size(), 1u);
    EXPECT_EQ(recorded.done[0], "No result from the line after 40 s");
}

} // namespace
} // namespace didud
