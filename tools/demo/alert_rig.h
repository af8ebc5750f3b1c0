#pragma once
// The stage for a demo or a benchmark run: fresh settings in the registry, ZAF Didud copied into
// a folder of its own (so its log.txt belongs to the run), the two simulators and didud.exe
// started, and the few things a user does with them: arm the alert, end the game, close. On the
// SIP line the settings hold a SIP account instead and skype-sim is not started.

#include "tools/demo/timeline.h"
#include "tools/drive/child_process.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace didud::demo {

// The SIP account the settings hold when the call goes over the SIP line.
struct SipLineOptions {
    std::string server; // host:port
    std::string user;
    std::string password; // sealed for the current user as the options dialog does
    bool registerWithServer = true;
};

struct RigOptions {
    std::string binDir; // where didud.exe and the simulators were built
    std::string runDir; // the run's own folder; didud.exe is copied there
    std::string phoneNumber = "33 6 12 34 56 78";
    std::string dialledNumber = "+33612345678"; // what the call must go to: blanks removed
    std::int32_t ringingDurationMs = 3000;
    int ringDelayMs = 300;                 // skype-sim: from "CALL" to "RINGING"
    std::optional<SipLineOptions> sipLine; // the SIP line instead of Skype
    std::uint32_t sipTransport = 0;        // SipTransport with the SIP line: 0 UDP, 1 TCP, 2 TLS
    std::string sipTlsPin; // SipTlsPin with the SIP line: a trusted server certificate's SHA-256
};

// Milliseconds since local midnight, the clock of the simulators' time stamps.
std::int64_t LocalTimeOfDayMs();

class AlertRig {
public:
    // Writes the settings, copies didud.exe and starts the three programs; nothing and a
    // reason in `error` when a step failed (what was started is stopped again).
    static std::unique_ptr<AlertRig> Start(const RigOptions& options, std::string& error);
    // Nothing started yet: Start() is the way in.
    explicit AlertRig(const RigOptions& options) : options_(options) {}
    AlertRig(const AlertRig&) = delete;
    AlertRig& operator=(const AlertRig&) = delete;
    ~AlertRig();

    // The phone line shown as usable ("running" for Skype, "ready" for SIP) and the check box
    // enabled.
    bool Armable() const;
    bool WaitUntilArmable(DWORD timeoutMs);
    // Clicks "Didud when this game ends" as a user would (BM_CLICK on the real check box).
    void ClickDidud();
    bool DidudChecked() const;
    bool DidudEnabled() const;
    std::string SkypeStatusText() const;
    // Places the watcher on the left and ZAF Didud beside it, so a screenshot shows both.
    void ArrangeWindows();
    // Both windows as BMP files: <stem>-watcher.bmp and <stem>-didud.bmp.
    bool Screenshot(const std::string& stem);
    // Waits until ZAF Didud has handled everything posted to it so far: the watcher shows a new
    // game state and the main window must show it, which it does from a timer, and Windows runs
    // timers only once no posted message waits. The log then holds what came before.
    bool CatchUp(DWORD timeoutMs);
    // The "Close" button; true once didud.exe has ended.
    bool CloseDidud(DWORD timeoutMs);
    // Asks the simulators to quit and waits for them.
    void QuitSimulators();

    // A line of the timeline for what the run itself did, stamped now.
    void Note(const std::string& text);
    const std::vector<TimelineEvent>& Notes() const { return notes_; }

    // Only on Skype: on the SIP line no skype-sim runs.
    drive::ChildProcess& Skype() { return *skype_; }
    drive::ChildProcess& Watcher() { return *watcher_; }
    drive::ChildProcess& Didud() { return *didud_; }
    HWND MainWindow() const { return mainWindow_; }
    HWND WatcherWindow() const { return watcherWindow_; }
    const RigOptions& Options() const { return options_; }
    std::string LogPath() const { return options_.runDir + "\\log.txt"; }

private:
    RigOptions options_;
    std::unique_ptr<drive::ChildProcess> watcher_;
    std::unique_ptr<drive::ChildProcess> skype_;
    std::unique_ptr<drive::ChildProcess> didud_;
    HWND mainWindow_ = nullptr;
    int catchUps_ = 0;
    HWND watcherWindow_ = nullptr;
    std::vector<TimelineEvent> notes_;
};

// The parsed, time-stamped lines a simulator printed, from line `from` on.
std::vector<TimelineEvent> StampedLines(const drive::ChildProcess& process,
                                        const std::string& source, std::size_t from = 0);

} // namespace didud::demo
