#pragma once
// What the SIP tests against real peers share: their environment, peer configurations written
// from templates, and the watcher simulator a test suite keeps running from start to end.

#include "tests/e2e/e2e_kit.h"
#include "tools/drive/child_process.h"
#include "tools/drive/scratch_dir.h"
#include "tools/drive/unix_peer.h"
#include "tools/drive/wait.h"
#include "tools/drive/window_driver.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace didud::sipe2e {

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

using drive::ReplaceAll;
using drive::WriteText;

// watcher-sim, ready for the suite's tests; nothing when it did not start.
inline std::unique_ptr<drive::ChildProcess> StartSuiteWatcher() {
    auto watcher = drive::ChildProcess::Start(drive::BesideThisProgram("watcher-sim.exe"));
    if (watcher && !watcher->WaitForLine("ready", e2e::StartTimeoutMs)) {
        watcher.reset();
    }
    return watcher;
}

inline void EndSuiteWatcher(std::unique_ptr<drive::ChildProcess>& watcher) {
    if (watcher) {
        watcher->QuitOrKill("quit", 5000);
    }
    watcher.reset();
}

// Waits until the main window shows the SIP line "ready" and the alert can be armed.
inline ::testing::AssertionResult WaitUntilArmable(HWND main, DWORD timeoutMs) {
    const bool armable = drive::WaitUntil(
        [main] {
            return drive::ControlText(main, IDC_MAIN_SKYPE_STATUS) == "ready" &&
                   drive::IsControlEnabled(main, IDC_MAIN_DIDUD);
        },
        timeoutMs);
    if (armable) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "status: " << drive::ControlText(main, IDC_MAIN_SKYPE_STATUS);
}

// Arms the alert as a user does and ends the game in the watcher: the call goes out.
inline void ArmAndEndGame(HWND main, drive::ChildProcess& watcher) {
    ASSERT_TRUE(drive::ClickButton(main, IDC_MAIN_DIDUD));
    watcher.SkipToEnd();
    watcher.SendLine("disable");
    ASSERT_TRUE(watcher.WaitForLine("1010 disabled", e2e::ReplyTimeoutMs));
}

} // namespace didud::sipe2e
