/*
 * Measures, for UDP, TCP and TLS in turn, how long after the game ends the program's INVITE
 * reaches a kamailio provider. TransportCallDelays makes test certificates, starts one provider
 * shared by all three runs and reads the pin used for TLS. CallDelayOver starts a fresh AlertRig
 * per transport, runs up to 20 alerts, stamps each game end from watcher-sim's lines and waits for
 * the program's ACK that closes the call; then it pairs each game end with the first later INVITE
 * in kamailio's output and prints a summary of the delays.
 */
#include "tools/demo/sip_transport_bench.h"

#include "tools/demo/alert_report.h"
#include "tools/demo/alert_rig.h"
#include "tools/drive/sip_provider.h"
#include "tools/drive/tls_provider.h"
#include "tools/drive/wait.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

namespace didud::demo {
namespace {

// Caps the alerts per transport, whatever paths.alerts asks for.
constexpr int kMaxAlerts = 20;
constexpr std::int32_t kRingingDurationMs = 1000;
constexpr std::int64_t kDayMs = 86400000;

// Milliseconds since 1970 on the clock kamailio reads too.
std::int64_t UnixTimeMs() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t ticks =
        (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // FILETIME counts 100 ns ticks from 1601; the subtraction moves the origin to 1970 and
    // dividing by 10000 turns ticks into ms.
    return (ticks - 116444736000000000LL) / 10000;
}

// The arrival times ("at <s>.<us>") of every `method` kamailio got from the program (the phone
// sends from 127.0.0.1:5090), in ms since 1970.
std::vector<double> ProgramRequestTimes(const std::string& log, const std::string& method) {
    std::vector<double> times;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Only requests of this exact method that did not come from the phone count, so the
        // phone's own requests are never taken for the program's.
        if (line.find("kamailio: in " + method + " ") == std::string::npos ||
            line.find(" from 127.0.0.1:5090 ") != std::string::npos) {
            continue;
        }
        // The time follows the last " at " in seconds, e.g. "at 12.500000" gives 12500 ms; a line
        // without it is skipped.
        const auto at = line.rfind(" at ");
        if (at != std::string::npos) {
            times.push_back(std::strtod(line.c_str() + at + 4, nullptr) * 1000.0);
        }
    }
    return times;
}

struct TransportRun {
    const char* name;
    const char* server;
    std::uint32_t transport; // SipTransport: 0 UDP, 1 TCP, 2 TLS
};

// The provider's three doors: UDP and TCP on its SIP port, TLS on its TLS port.
constexpr TransportRun kTransports[] = {
    {"UDP", drive::kSipProviderServer, 0},
    {"TCP", drive::kSipProviderServer, 1},
    {"TLS", drive::kTlsProviderServer, 2},
};

// n alerts over one transport; false when some figures are missing.
bool CallDelayOver(const TransportRun& run, const RunPaths& paths, drive::SipProvider& provider,
                   const std::string& pin) {
    const int alerts = std::min(paths.alerts, kMaxAlerts);
    std::string error;
    RigOptions options;
    options.binDir = paths.binDir;
    options.runDir = paths.outDir + "\\sip-bench-" + run.name;
    options.ringingDurationMs = kRingingDurationMs;
    // Pinned: the bench needs no change to the roots the machine trusts.
    options.sipLine =
        SipLineOptions{run.server, drive::kSipProviderUser, drive::kSipProviderPassword, true};
    options.sipTransport = run.transport;
    // The pin is passed only for the TLS run; UDP and TCP get an empty one.
    options.sipTlsPin = run.transport == 2 ? pin : std::string();
    auto rig = AlertRig::Start(options, error);
    if (!rig) {
        std::printf("  %s\n", error.c_str());
        return false;
    }
    // The provider is shared across transports, so counts taken now separate this run's requests
    // from those of earlier runs.
    const std::size_t invitesBefore =
        ProgramRequestTimes(provider.kamailio->Output(), "INVITE").size();
    const std::size_t acksBefore = ProgramRequestTimes(provider.kamailio->Output(), "ACK").size();
    // The watcher stamps its lines in local time of day; kamailio in time since 1970.
    const std::int64_t localOffsetMs = LocalTimeOfDayMs() - UnixTimeMs() % kDayMs;
    std::vector<double> gameEnds; // local time of day, ms
    for (int i = 0; i < alerts; ++i) {
        if (!drive::WaitUntil([&rig] { return rig->Armable() && !rig->DidudChecked(); }, 30000)) {
            std::printf("  alert %d: the line was not ready (status: %s)\n", i + 1,
                        rig->SkypeStatusText().c_str());
            break;
        }
        rig->ClickDidud();
        // Waits between arming and ending the game for a span that changes per alert, from 0 to
        // 499 ms, e.g. 82 ms on alert 7 (6 × 97 = 582, modulo 500).
        drive::PumpFor(static_cast<DWORD>((i * 97) % 500));
        // Only watcher lines after this count are searched below, so an earlier alert's "1010
        // disabled" is not taken as this one's game end.
        const std::size_t from = rig->Watcher().Lines().size();
        rig->Watcher().SendLine("disable");
        if (!rig->Watcher().WaitForLine("1010 disabled", 5000)) {
            break;
        }
        for (const TimelineEvent& event : StampedLines(rig->Watcher(), "watcher", from)) {
            if (event.text.find("1010 disabled") != std::string::npos) {
                gameEnds.push_back(static_cast<double>(event.ms));
                break;
            }
        }
        // Over once the program has acknowledged the 487 of its cancelled INVITE.
        const bool over = drive::WaitUntil(
            [&] {
                // Alert i is over once the ACK count has grown by i + 1 since the run began, one
                // new ACK per finished alert.
                return static_cast<int>(
                           ProgramRequestTimes(provider.kamailio->Output(), "ACK").size()) >
                       static_cast<int>(acksBefore) + i;
            },
            15000);
        rig->Watcher().SendLine("enable");
        if (!over || !rig->Watcher().WaitForLine("1010 enabled", 5000)) {
            std::printf("  alert %d: no ACK within 15 s\n", i + 1);
            break;
        }
    }
    rig->CloseDidud(15000);
    rig->QuitSimulators();

    auto invites = ProgramRequestTimes(provider.kamailio->Output(), "INVITE");
    // Dropping the INVITEs counted before this run leaves only this transport's, in arrival order.
    invites.erase(invites.begin(), invites.begin() + static_cast<std::ptrdiff_t>(invitesBefore));
    std::vector<double> delays;
    for (const double gameEnd : gameEnds) {
        // The first INVITE after this game's end (the second one of a call answers the 407).
        for (const double invite : invites) {
            const double local = static_cast<double>(
                (static_cast<std::int64_t>(invite) % kDayMs + localOffsetMs + kDayMs) % kDayMs);
            if (local >= gameEnd) {
                delays.push_back(local - gameEnd);
                break;
            }
        }
    }
    std::printf("SIP line over %s: %d alerts through kamailio on %s (registered%s)\n", run.name,
                static_cast<int>(gameEnds.size()), run.server,
                run.transport == 0 ? "" : ": the connection is open");
    if (delays.empty()) {
        std::printf("  %-40s no figures\n", "game end -> INVITE at the provider");
    } else {
        const Summary s = Summarise(delays);
        std::printf("  %-40s median %7.1f ms   p95 %7.1f ms   min %7.1f ms   max %7.1f ms   "
                    "(n=%d)\n",
                    "game end -> INVITE at the provider", s.median, s.p95,
                    *std::min_element(delays.begin(), delays.end()), s.max,
                    static_cast<int>(s.count));
    }
    std::fflush(stdout);
    // True only when every alert yielded a delay; an early break or an unmatched game end makes it
    // false.
    return static_cast<int>(delays.size()) == alerts;
}

} // namespace

bool TransportCallDelays(const RunPaths& paths, const std::string& scratch,
                         const std::string& peers) {
    const std::string certificates = scratch + "/tls-bench-certificates";
    std::string error;
    if (!drive::MakeTestCertificates(certificates, peers)) {
        std::printf("  the test certificates could not be made\n");
        return false;
    }
    auto provider = drive::StartTlsSipProvider(scratch + "/tls-bench-provider", peers, certificates,
                                               "trusted", error);
    if (!provider) {
        std::printf("  %s\n", error.c_str());
        return false;
    }
    const std::string pin = drive::TestCertificateFingerprint(certificates, "trusted");
    bool complete = true;
    for (const TransportRun& run : kTransports) {
        // The call comes before the && so each transport still runs after an earlier one failed.
        complete = CallDelayOver(run, paths, *provider, pin) && complete;
    }
    return complete;
}

} // namespace didud::demo
