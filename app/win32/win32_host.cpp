/*
 * Puts the main form's host requests onto the application window and the callbacks set after the
 * windows exist. A request whose callback is unset does nothing, and ShowOptionsModal reports
 * false. The path helpers ask the loader for the executable's name.
 */
#include "app/win32/win32_host.h"

#include <shellapi.h>
#include <windows.h>

#include <vector>

namespace didud {

std::string RunningExecutablePath() {
    // Long paths are allowed: grow the buffer until the whole path fits.
    std::vector<char> path(MAX_PATH);
    // Starting from 260 and doubling gives 520, 1040 and so on up to 33280; a path still cut off
    // at that size gives an empty string.
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A result equal to the buffer size means the name was cut short, so only a smaller one is
        // whole.
        if (length < path.size()) {
            return std::string(path.data(), length);
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

void Win32Host::ShowMainWindow() {
    // The application window is shown before the callback runs.
    app_.Show();
    if (showMainWindow) {
        showMainWindow();
    }
}

void Win32Host::CloseMainWindow() {
    if (closeMainWindow) {
        closeMainWindow();
    }
}

void Win32Host::ShowAboutModal() {
    if (showAboutModal) {
        showAboutModal();
    }
}

void Win32Host::OpenWebPage(const std::string& address) {
    ShellExecuteA(app_.MainForm, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32Host::ShowErrorBox(const std::string& text) {
    // Falls back to the application window as owner when there is no main form yet.
    MessageBoxA(app_.MainForm != nullptr ? app_.MainForm : app_.Handle(), text.c_str(),
                app_.Title().c_str(), MB_OK | MB_ICONERROR);
}

std::string Win32Host::ExecutablePath() const {
    return RunningExecutablePath();
}

std::string Win32Host::ExecutableDirectory() const {
    std::string path = RunningExecutablePath();
    const auto slash = path.find_last_of("\\/");
    // Keeps the trailing separator: "C:\x\a.exe" gives "C:\x\". An empty path or one without a
    // separator gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace didud
