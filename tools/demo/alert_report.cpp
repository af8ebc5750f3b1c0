/*
 * Checks one recorded alert against its expectations. It scans the watcher's timeline for the
 * game's end, then the message timeline for the outgoing call, its ringing, the hang-up, the
 * finish and the silent-mode reset. For each expectation not met, it collects a readable problem.
 * The delay methods of AlertOutcome turn those timestamps into durations only when both ends were
 * seen. Summarise reduces a list of measurements to its count, median, 95th percentile and
 * maximum.
 */
#include "tools/demo/alert_report.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace didud::demo {

namespace {

// Splits on any whitespace: "send CALL 12 STATUS RINGING" gives five words.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Accepts only a word that is wholly an integer. "12" gives 12, while "12a" gives nothing. Words
// with no digits, or out of long's range, make stol throw, and the catch turns that into nullopt.
std::optional<std::int32_t> ParseId(const std::string& word) {
    try {
        std::size_t used = 0;
        const long value = std::stol(word, &used);
        if (used == word.size()) {
            return static_cast<std::int32_t>(value);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> AlertOutcome::CallDelayMs() const {
    // Empty unless both stamps exist. A game end at 1000 ms and a call at 1450 ms give 450.
    if (!gameEndMs || !callMs) {
        return std::nullopt;
    }
    return *callMs - *gameEndMs;
}

std::optional<std::int64_t> AlertOutcome::HangUpDelayMs() const {
    if (!ringingMs || !hangUpMs) {
        return std::nullopt;
    }
    return *hangUpMs - *ringingMs;
}

AlertOutcome AnalyseAlert(const std::vector<TimelineEvent>& skype,
                          const std::vector<TimelineEvent>& watcher,
                          const AlertExpectation& expected) {
    AlertOutcome out;
    for (const TimelineEvent& event : watcher) {
        // Only the first matching watcher event counts as the game's end.
        if (event.text == "1010 disabled" && !out.gameEndMs) {
            out.gameEndMs = event.ms;
        }
    }

    for (const TimelineEvent& event : skype) {
        const std::vector<std::string> w = Words(event.text);
        // Every "recv CALL <target>" adds to the call count and records its target, but only the
        // first one sets callMs.
        if (w.size() == 3 && w[0] == "recv" && w[1] == "CALL") {
            ++out.calls;
            out.targets.push_back(w[2]);
            if (!out.callMs) {
                out.callMs = event.ms;
            }
        } else if (w.size() == 5 && w[0] == "send" && w[1] == "CALL" && w[3] == "STATUS") {
            const auto id = ParseId(w[2]);
            // The first status seen after a call fixes callId. Statuses with another id, or an id
            // that does not parse, are skipped.
            if (!out.callId && out.callMs) {
                out.callId = id;
            }
            if (!id || id != out.callId) {
                continue;
            }
            // Either RINGING or EARLYMEDIA counts as ringing, and only the first one is kept.
            if ((w[4] == "RINGING" || w[4] == "EARLYMEDIA") && !out.ringingMs) {
                out.ringingMs = event.ms;
            } else if (w[4] == "FINISHED" && !out.finishedMs) {
                out.finishedMs = event.ms;
            }
        } else if (w.size() == 6 && w[0] == "recv" && w[1] == "SET" && w[2] == "CALL" &&
                   w[4] == "STATUS" && w[5] == "FINISHED") {
            // The hang-up is the first FINISHED request that names the tracked call id.
            if (out.callId && ParseId(w[3]) == out.callId && !out.hangUpMs) {
                out.hangUpMs = event.ms;
            }
        } else if (event.text == "recv SET SILENT_MODE OFF" && out.finishedMs && !out.silentOffMs) {
            out.silentOffMs = event.ms;
        }
    }

    auto problem = [&out](const std::string& text) { out.problems.push_back(text); };
    if (!out.gameEndMs) {
        problem("the watcher never showed the game's end (1010 disabled)");
    }
    if (out.calls != 1) {
        problem("expected exactly one CALL, skype-sim received " + std::to_string(out.calls));
    }
    for (const std::string& target : out.targets) {
        if (target != expected.number) {
            problem("CALL to " + target + " instead of " + expected.number);
        }
    }
    if (out.calls > 0 && !out.callId) {
        problem("the call never got a status from skype-sim");
    }
    if (!out.ringingMs) {
        problem("the call never rang");
    }
    if (!out.hangUpMs) {
        problem("ZAF Didud never hung the call up");
    }
    if (const auto delay = out.HangUpDelayMs()) {
        // The accepted window is the ringing duration minus earlyMs up to plus lateMs. A duration
        // of 5000 with 300 and 700 accepts 4700 to 5700 ms.
        const std::int64_t low = expected.ringingDurationMs - expected.earlyMs;
        const std::int64_t high = expected.ringingDurationMs + expected.lateMs;
        if (*delay < low || *delay > high) {
            problem("hang-up " + std::to_string(*delay) + " ms after RINGING, expected " +
                    std::to_string(low) + " to " + std::to_string(high) + " ms");
        }
    }
    if (!out.finishedMs) {
        problem("skype-sim never reported the call FINISHED");
    }
    if (expected.silentModeOff && out.finishedMs && !out.silentOffMs) {
        problem("SET SILENT_MODE OFF never came after FINISHED");
    }
    return out;
}

// Takes the values by copy, so sorting leaves the caller's vector untouched. Empty input returns
// count 0 and leaves the other fields as default-constructed.
Summary Summarise(std::vector<double> values) {
    Summary summary;
    summary.count = values.size();
    if (values.empty()) {
        return summary;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the two middle values: {1, 2, 3, 4} gives 2.5.
    summary.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // Nearest rank: the smallest value with at least 95 % of the values at or below it.
    const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n)));
    summary.p95 = values[std::max<std::size_t>(rank, 1) - 1];
    summary.max = values.back();
    return summary;
}

} // namespace didud::demo
