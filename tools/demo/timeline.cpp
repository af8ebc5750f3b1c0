/*
 * Turns the simulators' "hh:mm:ss.mmm text" lines into events timed in milliseconds since
 * midnight, then prints them back in one time-ordered list. Each program's lines are parsed with
 * ParseStampedLines and tagged with a source name. UnwrapMidnight is then applied against the
 * run's start, so times after midnight sort after the ones before it. MergeTimeline joins the
 * sources and FormatEvent renders each event.
 */
#include "tools/demo/timeline.h"

#include <algorithm>
#include <cstdio>

namespace didud::demo {

namespace {

// Reads exactly `count` decimal digits from `at`. Nothing when the span runs past the end or holds
// any non-digit, so a sign or space never gets through.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<TimelineEvent> ParseStampedLine(std::string_view line, const std::string& source) {
    // "hh:mm:ss.mmm " is 13 characters.
    if (line.size() < 13 || line[2] != ':' || line[5] != ':' || line[8] != '.' || line[12] != ' ') {
        return std::nullopt;
    }
    const auto hours = Digits(line, 0, 2);
    const auto minutes = Digits(line, 3, 2);
    const auto seconds = Digits(line, 6, 2);
    const auto millis = Digits(line, 9, 3);
    // Milliseconds need no range check: three digits cannot exceed 999.
    if (!hours || !minutes || !seconds || !millis || *hours > 23 || *minutes > 59 ||
        *seconds > 59) {
        return std::nullopt;
    }
    // The text after the stamp, with any trailing CR/LF removed so Windows line ends do not reach
    // the timeline.
    std::string_view text = line.substr(13);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    TimelineEvent event;
    // For example, "01:02:03.004" gives ((1*60+2)*60+3)*1000+4 = 3723004.
    event.ms =
        ((static_cast<std::int64_t>(*hours) * 60 + *minutes) * 60 + *seconds) * 1000 + *millis;
    event.source = source;
    event.text = std::string(text);
    return event;
}

std::vector<TimelineEvent> ParseStampedLines(const std::vector<std::string>& lines,
                                             const std::string& source) {
    std::vector<TimelineEvent> events;
    for (const std::string& line : lines) {
        // Lines without a valid stamp are dropped, not reported.
        if (auto event = ParseStampedLine(line, source)) {
            events.push_back(std::move(*event));
        }
    }
    return events;
}

void UnwrapMidnight(std::vector<TimelineEvent>& events, std::int64_t runStartMs) {
    // A run lasts minutes: anything stamped half a day "before" its start came after midnight.
    for (TimelineEvent& event : events) {
        // For example, with a start at 23:59:00 (86340000), an event at 00:00:05 (5000) is below
        // 86340000-43200000 and becomes 86405000.
        if (event.ms < runStartMs - kMsPerDay / 2) {
            event.ms += kMsPerDay;
        }
    }
}

std::string FormatTimeOfDay(std::int64_t ms) {
    // Brings any value into one day, negatives included: -1000 gives 86399000, "23:59:59.000", and
    // 86405000 gives "00:00:05.000".
    const std::int64_t inDay = ((ms % kMsPerDay) + kMsPerDay) % kMsPerDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(inDay / 3600000),
                  static_cast<int>(inDay / 60000 % 60), static_cast<int>(inDay / 1000 % 60),
                  static_cast<int>(inDay % 1000));
    return text;
}

std::vector<TimelineEvent> MergeTimeline(const std::vector<std::vector<TimelineEvent>>& sources) {
    std::vector<TimelineEvent> merged;
    for (const auto& events : sources) {
        merged.insert(merged.end(), events.begin(), events.end());
    }
    // A stable sort, so events with equal times stay in source order and then in printed order.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TimelineEvent& a, const TimelineEvent& b) { return a.ms < b.ms; });
    return merged;
}

std::string FormatEvent(const TimelineEvent& event) {
    char source[16];
    // Left-aligns the source in eight columns so the texts line up.
    std::snprintf(source, sizeof source, "%-8s", event.source.c_str());
    return FormatTimeOfDay(event.ms) + "  " + source + " " + event.text;
}

bool IsKeepAlive(const TimelineEvent& event) {
    // An exact match: a PING or PONG line with anything more in it stays in the timeline.
    return event.text == "recv PING" || event.text == "send PONG";
}

} // namespace didud::demo
