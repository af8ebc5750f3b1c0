#pragma once
// What every end-to-end test needs: didud.exe started from a folder of its own, its windows
// found by their class and caption, and the simulators started beside it.

#include "didud_version.h"
#include "resources/resource_ids.h"
#include "tools/drive/drive.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

namespace didud::e2e {

inline constexpr const char* MainCaption = "ZAF Didud - " DIDUD_VERSION_TEXT;
inline constexpr const char* DialogClass = "#32770";
// Every wait has a deadline this long unless a test says otherwise: Wine can be slow to start.
inline constexpr DWORD StartTimeoutMs = 20000;
inline constexpr DWORD ReplyTimeoutMs = 10000;

// A run of didud.exe, copied into `dir`, killed when this goes if it still runs.
class DidudRun {
public:
    explicit DidudRun(const drive::ScratchDir& dir)
        : process_(drive::ChildProcess::Start(dir.File("didud.exe"), {}, dir.Path())) {}

    bool Started() const { return process_ != nullptr; }
    drive::ChildProcess& Process() { return *process_; }
    DWORD Pid() const { return process_ ? process_->ProcessId() : 0; }

    // The main window, once it is visible; null when it did not appear in time.
    HWND WaitForMainWindow(DWORD timeoutMs = StartTimeoutMs) {
        HWND found = nullptr;
        drive::WaitUntil(
            [&] {
                found = drive::FindProcessWindow(Pid(), IDW_MAIN_CLASS, MainCaption);
                return found != nullptr && IsWindowVisible(found);
            },
            timeoutMs);
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    }

    // A dialog of this run with the given caption, once it shows (its controls are made and
    // loaded by then); null when it did not appear in time.
    HWND WaitForDialog(const char* caption, DWORD timeoutMs = ReplyTimeoutMs) {
        HWND found = nullptr;
        drive::WaitUntil(
            [&] {
                found = drive::FindProcessWindow(Pid(), DialogClass, caption);
                return found != nullptr && IsWindowVisible(found);
            },
            timeoutMs);
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    }

    // Closes the program with its "Close" button; true when it ended with exit code 0.
    bool CloseWithButton(HWND mainWindow) {
        DWORD code = 1;
        return drive::PostClick(mainWindow, IDC_MAIN_CLOSE) &&
               process_->WaitForExit(ReplyTimeoutMs, &code) && code == 0;
    }

private:
    std::unique_ptr<drive::ChildProcess> process_;
};

// True when the window's thread takes messages.
inline bool Responds(HWND window) {
    DWORD_PTR unused = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &unused) != 0;
}

} // namespace didud::e2e
