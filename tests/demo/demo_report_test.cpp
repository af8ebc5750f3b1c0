/*
 * Checks the demo tools in three parts. The timeline part reads "HH:MM:SS.mmm text" lines into
 * events, merges several sources and carries a run past midnight. The alert report part reads a
 * simulated Skype log and a watcher log and checks them against an expected number and ringing
 * duration. The summary part gives the median, p95 and maximum of a set of values. The alert fault
 * cases each change one line of a good run, then look for a problem whose text starts as expected.
 */
#include "tools/demo/alert_report.h"
#include "tools/demo/timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud::demo {
namespace {

TEST(Timeline, ReadsStampedLinesAndSkipsOthers) {
    struct Case {
        const char* line;
        bool parsed;
        std::int64_t ms;
        const char* text;
    };
    // The first stamp gives ((15·60+3)·60+4)·1000+123 = 54,184,123 ms. A trailing \r is dropped
    // from the text and 24:00 falls outside the day. A one-digit minute, a comma before the
    // milliseconds, a stamp with no text and an unstamped line are all refused.
    const Case cases[] = {
        {"15:03:04.123 recv PING", true, ((15 * 60 + 3) * 60 + 4) * 1000 + 123, "recv PING"},
        {"00:00:00.000 ready\r", true, 0, "ready"},
        {"23:59:59.999 x", true, kMsPerDay - 1, "x"},
        {"24:00:00.000 x", false, 0, ""},
        {"15:3:04.123 recv PING", false, 0, ""},
        {"15:03:04,123 recv PING", false, 0, ""},
        {"15:03:04.123", false, 0, ""},
        {"api window 0x1", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto event = ParseStampedLine(c.line, "skype");
        ASSERT_EQ(event.has_value(), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(event->ms, c.ms);
            EXPECT_EQ(event->text, c.text);
            EXPECT_EQ(event->source, "skype");
            // Formatting the time back and adding the text must rebuild the first 13 + text-length
            // characters of the line: 12 for the stamp and one for the space. So "ready\r"
            // compares only up to "ready".
            EXPECT_EQ(FormatTimeOfDay(event->ms) + " " + event->text,
                      std::string(c.line).substr(0, 13 + event->text.size()));
        }
    }
}

TEST(Timeline, MergesInTimeOrderKeepingSourceOrderOnTies) {
    // Both sources have an event at 100 ms; the watcher's comes first because its list is given
    // first, giving the order a, b, d, c.
    const std::vector<TimelineEvent> watcher{{100, "watcher", "a"}, {300, "watcher", "c"}};
    const std::vector<TimelineEvent> skype{{100, "skype", "b"}, {200, "skype", "d"}};
    const auto merged = MergeTimeline({watcher, skype});
    const std::vector<std::string> order{"a", "b", "d", "c"};
    ASSERT_EQ(merged.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(merged[i].text, order[i]);
    }
}

TEST(Timeline, RunAcrossMidnightStaysInOrder) {
    std::vector<TimelineEvent> events{{kMsPerDay - 500, "skype", "before"},
                                      {200, "skype", "after"}};
    // With the run starting 1000 ms before midnight, the event at 00:00:00.200 is moved a day on
    // to kMsPerDay + 200, while the one before midnight keeps its time. FormatTimeOfDay still
    // shows only the time of day.
    UnwrapMidnight(events, kMsPerDay - 1000);
    EXPECT_EQ(events[0].ms, kMsPerDay - 500);
    EXPECT_EQ(events[1].ms, kMsPerDay + 200);
    EXPECT_EQ(FormatTimeOfDay(events[1].ms), "00:00:00.200");
}

// A well-run alert as the simulators print it; cases below change one line each.
std::vector<std::string> GoodSkypeLines() {
    // The indices matter to the fault cases: 2 is the CALL, 6 RINGING, 7 the hang-up request, 8
    // the FINISHED report and 9 the SILENT_MODE OFF request.
    return {"10:00:00.000 recv SET SILENT_MODE ON",
            "10:00:00.001 send SILENT_MODE ON",
            "10:00:01.300 recv CALL +33612345678",
            "10:00:01.301 send CALL 1000 STATUS ROUTING",
            "10:00:01.302 recv GET CALL 1000 PARTNER_HANDLE",
            "10:00:01.303 send CALL 1000 PARTNER_HANDLE +33612345678",
            "10:00:01.600 send CALL 1000 STATUS RINGING",
            "10:00:04.610 recv SET CALL 1000 STATUS FINISHED",
            "10:00:04.611 send CALL 1000 STATUS FINISHED",
            "10:00:04.612 recv SET SILENT_MODE OFF",
            "10:00:04.613 send SILENT_MODE OFF"};
}

const std::vector<std::string> kWatcherLines{"10:00:01.000 1010 disabled"};

AlertExpectation Expected() {
    AlertExpectation expected;
    expected.number = "+33612345678";
    expected.ringingDurationMs = 3000;
    return expected;
}

TEST(AlertReport, GoodAlertPassesWithItsDelays) {
    const auto outcome = AnalyseAlert(ParseStampedLines(GoodSkypeLines(), "skype"),
                                      ParseStampedLines(kWatcherLines, "watcher"), Expected());
    EXPECT_TRUE(outcome.Ok()) << (outcome.problems.empty() ? "" : outcome.problems.front());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.callId, 1000);
    EXPECT_EQ(outcome.CallDelayMs(), 300);
    // From RINGING at 01.600 to the FINISHED request at 04.610 is 3010 ms, against the 3000
    // expected.
    EXPECT_EQ(outcome.HangUpDelayMs(), 3010);
    // The SILENT_MODE OFF request at 04.612 is one ms after the FINISHED report at 04.611.
    EXPECT_EQ(outcome.silentOffMs, outcome.finishedMs.value() + 1);
}

TEST(AlertReport, EachFaultIsNamed) {
    struct Case {
        const char* name;
        std::size_t line;        // index in GoodSkypeLines() to replace
        const char* replacement; // "" removes the line
        const char* problem;     // start of the expected problem text
    };
    const Case cases[] = {
        {"blanks kept", 2, "10:00:01.300 recv CALL +33 6 12 34 56 78", "expected exactly one"},
        {"wrong number", 2, "10:00:01.300 recv CALL +33699999999", "CALL to +33699999999"},
        {"second call", 0, "10:00:00.000 recv CALL +33612345678", "expected exactly one CALL"},
        {"no call", 2, "", "expected exactly one CALL, skype-sim received 0"},
        {"never rang", 6, "", "the call never rang"},
        {"hung up early", 7, "10:00:02.600 recv SET CALL 1000 STATUS FINISHED", "hang-up 1000 ms"},
        {"hung up late", 7, "10:00:06.600 recv SET CALL 1000 STATUS FINISHED", "hang-up 5000 ms"},
        {"other call hung up", 7, "10:00:04.610 recv SET CALL 999 STATUS FINISHED",
         "ZAF Didud never hung"},
        {"silent mode left on", 9, "", "SET SILENT_MODE OFF never came"},
        {"not finished", 8, "", "skype-sim never reported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = GoodSkypeLines();
        // Erasing shifts every later line down by one, so each case names its index in the
        // unchanged good run.
        if (std::string(c.replacement).empty()) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(c.line));
        } else {
            lines[c.line] = c.replacement;
        }
        const auto outcome = AnalyseAlert(ParseStampedLines(lines, "skype"),
                                          ParseStampedLines(kWatcherLines, "watcher"), Expected());
        ASSERT_FALSE(outcome.Ok());
        bool found = false;
        for (const std::string& problem : outcome.problems) {
            // A case passes when any problem in the list starts with the expected text.
            found = found || problem.rfind(c.problem, 0) == 0;
        }
        EXPECT_TRUE(found) << outcome.problems.front();
    }
}

TEST(AlertReport, SilentModeNotAskedForIsNotRequired) {
    auto lines = GoodSkypeLines();
    // Index 9 is SET SILENT_MODE OFF; with silentModeOff false, the alert passes without it.
    lines.erase(lines.begin() + 9);
    auto expected = Expected();
    expected.silentModeOff = false;
    EXPECT_TRUE(AnalyseAlert(ParseStampedLines(lines, "skype"),
                             ParseStampedLines(kWatcherLines, "watcher"), expected)
                    .Ok());
}

TEST(Summary, MedianP95AndMax) {
    struct Case {
        std::vector<double> values;
        double median, p95, max;
    };
    std::vector<double> twenty;
    // The values go from 20 down to 1, so the summary cannot rely on sorted input. For 1..20 the
    // median is (10 + 11) / 2 = 10.5.
    for (int i = 20; i >= 1; --i) {
        twenty.push_back(i);
    }
    const Case cases[] = {
        {{5}, 5, 5, 5},
        {{1, 3}, 2, 3, 3},
        {{3, 1, 2}, 2, 3, 3},
        {twenty, 10.5, 19, 20},
    };
    for (const Case& c : cases) {
        const Summary s = Summarise(c.values);
        EXPECT_EQ(s.count, c.values.size());
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_DOUBLE_EQ(s.p95, c.p95);
        EXPECT_DOUBLE_EQ(s.max, c.max);
    }
    // An empty input yields a count of zero.
    EXPECT_EQ(Summarise({}).count, 0u);
}

} // namespace
} // namespace didud::demo
