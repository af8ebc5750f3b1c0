/*
 * Sets up one run of ZAF Didud beside its simulators and drives it as a user would.
 * AlertRig::Start wipes and rewrites the settings key, copies didud.exe into the run folder, then
 * starts watcher-sim, skype-sim (only without a SIP line) and didud.exe. It finishes by finding
 * the main window, matched by class and exact caption, and the watcher's window. Every other
 * method works on those two window handles and the three child processes, so Start must have
 * succeeded before any of them is called. Note and StampedLines turn what the run did and what a
 * simulator printed into timeline events on one local-midnight clock.
 */
#include "tools/demo/alert_rig.h"

#include "didud_version.h"
#include "resources/resource_ids.h"
#include "tools/drive/registry.h"
#include "tools/drive/wait.h"
#include "tools/drive/window_driver.h"

namespace didud::demo {

namespace {

// Each simulator gets this long to print "ready", and the two windows get this long to appear.
constexpr DWORD kStartTimeoutMs = 30000;
constexpr const char* kWatcherTitle = "ZAF Watch (Demo server)";
// Written out here rather than taken from the program, so that a wrong caption shows (only the
// version number comes from the build's one version source).
constexpr const char* kMainCaption = "ZAF Didud - " DIDUD_VERSION_TEXT;

// The && chains stop at the first failed write, leaving later settings unwritten; any failure
// gives the same message naming the key. The SIP password alone goes through SetSealedSetting.
bool WriteFreshSettings(const RigOptions& options, std::string& error) {
    // A clean key: only what the run sets, every other setting at its default.
    drive::DeleteSettingsKey();
    const bool written =
        drive::SetSetting("PhoneNumber", options.phoneNumber) &&
        drive::SetSetting("RingingDuration", static_cast<DWORD>(options.ringingDurationMs)) &&
        drive::SetSetting("UseSilentMode", DWORD{1}) &&
        drive::SetSetting("DisableSMAfterCall", DWORD{1}) &&
        drive::SetSetting("debugmode", DWORD{1});
    const auto& sip = options.sipLine;
    // True without a SIP line, so only the common settings decide the result then.
    const bool sipWritten =
        !sip ||
        (drive::SetSetting("PhoneLine", DWORD{1}) && drive::SetSetting("SipServer", sip->server) &&
         drive::SetSetting("SipUser", sip->user) &&
         drive::SetSealedSetting("SipPassword", sip->password) &&
         drive::SetSetting("SipRegister", DWORD{sip->registerWithServer ? 1u : 0u}) &&
         drive::SetSetting("SipTransport", DWORD{options.sipTransport}) &&
         drive::SetSetting("SipTlsPin", options.sipTlsPin));
    if (!written || !sipWritten) {
        error = "cannot write the settings under HKCU\\" + std::string(drive::SettingsKeyPath);
        return false;
    }
    return true;
}

// CreateDirectoryA's result is ignored, so an existing folder is fine. Deleting log.txt makes the
// log hold only this run. CopyFileA with FALSE overwrites a didud.exe left by an earlier run.
bool PrepareRunFolder(const RigOptions& options, std::string& error) {
    CreateDirectoryA(options.runDir.c_str(), nullptr);
    const std::string target = options.runDir + "\\didud.exe";
    DeleteFileA((options.runDir + "\\log.txt").c_str());
    if (!CopyFileA((options.binDir + "\\didud.exe").c_str(), target.c_str(), FALSE)) {
        error = "cannot copy didud.exe into " + options.runDir;
        return false;
    }
    return true;
}

std::unique_ptr<drive::ChildProcess> StartSimulator(const std::string& exe, const std::string& args,
                                                    std::string& error) {
    auto process = drive::ChildProcess::Start(exe, args);
    if (!process) {
        error = "cannot start " + exe;
        return nullptr;
    }
    // A simulator counts as started only once it prints "ready"; on a timeout the error carries
    // everything it printed so far.
    if (!process->WaitForLine("ready", kStartTimeoutMs)) {
        error = exe + " did not get ready:\n" + process->Output();
        return nullptr;
    }
    return process;
}

} // namespace

// Example: 01:02:03.004 gives ((1*60+2)*60+3)*1000+4 = 3723004; the figure falls back to 0 at
// midnight.
std::int64_t LocalTimeOfDayMs() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return ((static_cast<std::int64_t>(now.wHour) * 60 + now.wMinute) * 60 + now.wSecond) * 1000 +
           now.wMilliseconds;
}

std::vector<TimelineEvent> StampedLines(const drive::ChildProcess& process,
                                        const std::string& source, std::size_t from) {
    std::vector<std::string> texts;
    const auto lines = process.Lines();
    // A `from` at or past the end yields no texts and so an empty timeline.
    for (std::size_t i = from; i < lines.size(); ++i) {
        texts.push_back(lines[i].text);
    }
    return ParseStampedLines(texts, source);
}

std::unique_ptr<AlertRig> AlertRig::Start(const RigOptions& options, std::string& error) {
    auto rig = std::make_unique<AlertRig>(options);
    // Settings come first: when they fail, the run folder is left untouched.
    if (!WriteFreshSettings(options, error) || !PrepareRunFolder(options, error)) {
        return nullptr;
    }
    rig->Note("settings written: PhoneNumber \"" + options.phoneNumber + "\", RingingDuration " +
              std::to_string(options.ringingDurationMs) +
              ", UseSilentMode 1, DisableSMAfterCall 1, debugmode 1");
    if (const auto& sip = options.sipLine) {
        rig->Note("SIP line: PhoneLine 1, SipServer " + sip->server + ", SipTransport " +
                  std::to_string(options.sipTransport) + ", SipUser " + sip->user +
                  ", SipPassword sealed, SipRegister " + (sip->registerWithServer ? "1" : "0"));
    }

    // On any failed step the rig is dropped here, and its destructor kills whatever was already
    // started.
    rig->watcher_ = StartSimulator(options.binDir + "\\watcher-sim.exe", "", error);
    if (!rig->watcher_) {
        return nullptr;
    }
    if (!options.sipLine) {
        rig->skype_ = StartSimulator(options.binDir + "\\skype-sim.exe",
                                     "--ringdelay " + std::to_string(options.ringDelayMs), error);
        if (!rig->skype_) {
            return nullptr;
        }
    }
    rig->didud_ = drive::ChildProcess::Start(options.runDir + "\\didud.exe", "", options.runDir);
    if (!rig->didud_) {
        error = "cannot start didud.exe (error " + std::to_string(GetLastError()) + ") from " +
                options.runDir;
        return nullptr;
    }
    rig->Note("didud.exe started");
    AlertRig& self = *rig;
    drive::WaitUntil(
        [&self] {
            self.mainWindow_ =
                drive::FindProcessWindow(self.didud_->ProcessId(), IDW_MAIN_CLASS, kMainCaption);
            self.watcherWindow_ =
                drive::FindProcessWindow(self.watcher_->ProcessId(), nullptr, kWatcherTitle);
            // Only the main window must be visible; the watcher's window merely has to exist.
            return self.mainWindow_ != nullptr && self.watcherWindow_ != nullptr &&
                   IsWindowVisible(self.mainWindow_);
        },
        kStartTimeoutMs);
    // Judged by the handles the last poll left rather than by WaitUntil's result.
    if (rig->mainWindow_ == nullptr || rig->watcherWindow_ == nullptr) {
        error = "the main window of ZAF Didud or the watcher's window did not appear";
        return nullptr;
    }
    return rig;
}

// Only processes that have not already exited are killed.
AlertRig::~AlertRig() {
    // Whatever is still running goes: a run never leaves programs behind.
    for (auto* process : {didud_.get(), skype_.get(), watcher_.get()}) {
        if (process != nullptr && !process->Exited()) {
            process->Kill();
        }
    }
}

bool AlertRig::Armable() const {
    // The status text that means usable depends on the line: "ready" with SIP, "running" with
    // skype-sim.
    return SkypeStatusText() == (options_.sipLine ? "ready" : "running") && DidudEnabled();
}

bool AlertRig::WaitUntilArmable(DWORD timeoutMs) {
    return drive::WaitUntil([this] { return Armable(); }, timeoutMs);
}

void AlertRig::ClickDidud() {
    Note("click on \"Didud when this game ends\"");
    drive::ClickButton(mainWindow_, IDC_MAIN_DIDUD);
}

bool AlertRig::CatchUp(DWORD timeoutMs) {
    // Each call asks for a state text new to the run ("Check 1", "Check 2", ...), so a label shown
    // by an earlier call can never satisfy the wait.
    const std::string state = "Check " + std::to_string(++catchUps_);
    watcher_->SendLine("state " + state);
    return drive::WaitUntil(
        [&] { return drive::ControlText(mainWindow_, IDC_MAIN_GAME_STATE) == state; }, timeoutMs);
}

bool AlertRig::DidudChecked() const {
    return drive::IsChecked(mainWindow_, IDC_MAIN_DIDUD);
}

bool AlertRig::DidudEnabled() const {
    return drive::IsControlEnabled(mainWindow_, IDC_MAIN_DIDUD);
}

std::string AlertRig::SkypeStatusText() const {
    return drive::ControlText(mainWindow_, IDC_MAIN_SKYPE_STATUS);
}

void AlertRig::ArrangeWindows() {
    RECT watcher{};
    GetWindowRect(watcherWindow_, &watcher);
    constexpr int kMargin = 16;
    // Neither window is resized or activated. Example: a watcher 400 pixels wide puts the main
    // window at x = 16*2 + 400 = 432.
    SetWindowPos(watcherWindow_, HWND_TOP, kMargin, kMargin, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(mainWindow_, HWND_TOP, kMargin * 2 + (watcher.right - watcher.left), kMargin, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
}

bool AlertRig::Screenshot(const std::string& stem) {
    // Let both programs repaint what just changed before the screen is copied.
    drive::PumpFor(300);
    // The didud.exe picture is not taken when the watcher's picture fails.
    return drive::SaveWindowBmp(watcherWindow_, stem + "-watcher.bmp") &&
           drive::SaveWindowBmp(mainWindow_, stem + "-didud.bmp");
}

bool AlertRig::CloseDidud(DWORD timeoutMs) {
    Note("click on \"Close\"");
    drive::PostClick(mainWindow_, IDC_MAIN_CLOSE);
    return didud_->WaitForExit(timeoutMs);
}

void AlertRig::QuitSimulators() {
    // Both simulators are asked to quit before either is waited for, so they shut down side by
    // side; each gets 10 s before it is killed.
    for (auto* process : {skype_.get(), watcher_.get()}) {
        if (process != nullptr) {
            process->SendLine("quit");
        }
    }
    for (auto* process : {skype_.get(), watcher_.get()}) {
        if (process != nullptr && !process->WaitForExit(10000)) {
            process->Kill();
        }
    }
}

void AlertRig::Note(const std::string& text) {
    // Stamped on the simulators' clock under the source "demo", so notes merge with their lines in
    // one timeline.
    notes_.push_back({LocalTimeOfDayMs(), "demo", text});
}

} // namespace didud::demo
