#pragma once
// The demo's timeline: time-stamped lines from the two simulators and from the demo itself,
// merged in time order and printed so that a reader sees who did what, and when.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace didud::demo {

// One line of the timeline. `ms` counts milliseconds from the local midnight of the day the
// run began (a run that crosses midnight goes past 24 h rather than back to 0).
struct TimelineEvent {
    std::int64_t ms = 0;
    std::string source; // "watcher", "skype", "demo"
    std::string text;

    bool operator==(const TimelineEvent&) const = default;
};

inline constexpr std::int64_t kMsPerDay = 24LL * 60 * 60 * 1000;

// Reads "hh:mm:ss.mmm text", the form both simulators print. Nothing for any other line.
std::optional<TimelineEvent> ParseStampedLine(std::string_view line, const std::string& source);

// Every parsable line of one program's output, in the order printed.
std::vector<TimelineEvent> ParseStampedLines(const std::vector<std::string>& lines,
                                             const std::string& source);

// Moves events stamped shortly after midnight past the run's start, which was before it.
void UnwrapMidnight(std::vector<TimelineEvent>& events, std::int64_t runStartMs);

// "hh:mm:ss.mmm" for a time of day in milliseconds.
std::string FormatTimeOfDay(std::int64_t ms);

// All events in time order; events at the same time keep the order of the sources as given.
std::vector<TimelineEvent> MergeTimeline(const std::vector<std::vector<TimelineEvent>>& sources);

// One printable line: "hh:mm:ss.mmm  source   text".
std::string FormatEvent(const TimelineEvent& event);

// Whether a line is the keep-alive chatter (PING/PONG) the timeline leaves out.
bool IsKeepAlive(const TimelineEvent& event);

} // namespace didud::demo
