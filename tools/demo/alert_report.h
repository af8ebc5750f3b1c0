#pragma once
// Reads one alert back from what the two simulators printed and says whether it went as it
// should: one call to the alert number, hung up about the ring time after it began to ring,
// and silent mode switched off once the call was over.

#include "tools/demo/timeline.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace didud::demo {

struct AlertExpectation {
    std::string number;                 // "+" and digits, as it must be dialled
    std::int64_t ringingDurationMs = 0; // the RingingDuration setting
    bool silentModeOff = true;          // UseSilentMode and DisableSMAfterCall both on
    // The hang-up is accepted from (ring time - early) to (ring time + late) after "RINGING".
    std::int64_t earlyMs = 50;
    std::int64_t lateMs = 1000;
};

struct AlertOutcome {
    int calls = 0; // "recv CALL ..." lines
    std::vector<std::string> targets;
    std::optional<std::int32_t> callId;      // from the call's first status
    std::optional<std::int64_t> gameEndMs;   // watcher: "1010 disabled"
    std::optional<std::int64_t> callMs;      // skype-sim received the first "CALL"
    std::optional<std::int64_t> ringingMs;   // first "RINGING" or "EARLYMEDIA" sent
    std::optional<std::int64_t> hangUpMs;    // "SET CALL <id> STATUS FINISHED" received
    std::optional<std::int64_t> finishedMs;  // "CALL <id> STATUS FINISHED" sent
    std::optional<std::int64_t> silentOffMs; // first "SET SILENT_MODE OFF" after FINISHED
    std::vector<std::string> problems;       // empty when the alert went as it should

    bool Ok() const { return problems.empty(); }
    // From the game's end to skype-sim receiving the call.
    std::optional<std::int64_t> CallDelayMs() const;
    // From the first ringing status to the hang-up.
    std::optional<std::int64_t> HangUpDelayMs() const;
};

// `skype` and `watcher` are the parsed lines of one alert, in printed order.
AlertOutcome AnalyseAlert(const std::vector<TimelineEvent>& skype,
                          const std::vector<TimelineEvent>& watcher,
                          const AlertExpectation& expected);

// Median, 95th percentile (nearest rank) and maximum of a set of figures.
struct Summary {
    std::size_t count = 0;
    double median = 0;
    double p95 = 0;
    double max = 0;
};
Summary Summarise(std::vector<double> values);

} // namespace didud::demo
