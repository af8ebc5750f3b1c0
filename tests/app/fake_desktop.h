/*
 * Stands in for what the main window's logic drives. FakeTray keeps the last hint and picture
 * index and counts show, hide and index-set calls. FakeHost counts requests and can run hooks when
 * the window is shown or closed, or while the options dialog is open. FakeWindow answers control
 * queries from a map of ids to texts, with a separate optional state for the game indicator.
 * Watcher builds such a window with address, server name and state filled in. FakeWindows hands
 * its windows to the visitor in vector order.
 */
#pragma once
// Recorders for what the main window's logic drives around it: the tray icon, the host (the
// application and the window itself) and the desktop's top-level windows. Used natively by the
// form's tests and under Wine beneath the real main window.

#include "app/main_form_host.h"
#include "app/watcher_probe.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace didud::test {

// imageIndexSets counts every SetImageIndex call, including calls that repeat the same value, so a
// test can check that the form sets the index only when it changes.
class FakeTray : public TrayIconPort {
public:
    std::string hint;
    int imageIndex = 0;
    int imageIndexSets = 0;
    bool enabled = true;
    bool minimizeToTray = false;
    int showIcon = 0;
    int hideIcon = 0;
    int showApplication = 0;

    const std::string& Hint() const override { return hint; }
    void SetHint(const std::string& h) override { hint = h; }
    int ImageIndex() const override { return imageIndex; }
    void SetImageIndex(int index) override {
        imageIndex = index;
        ++imageIndexSets;
    }
    void SetEnabled(bool e) override { enabled = e; }
    void SetMinimizeToTray(bool m) override { minimizeToTray = m; }
    void ShowIcon() override { ++showIcon; }
    void HideIcon() override { ++hideIcon; }
    void ShowApplication() override { ++showApplication; }
};

// Counts what the form asks of its host; showing and closing can be passed on to a real window.
class FakeHost : public MainFormHost {
public:
    int shown = 0;
    int minimized = 0;
    int closed = 0;
    int options = 0;
    int about = 0;
    bool optionsResult = false;
    // Runs inside ShowOptionsModal before the result is returned, so a test can change the
    // settings the way a user editing the dialog would.
    std::function<void()> duringOptions;
    // Optional hooks that let ShowMainWindow and CloseMainWindow reach a real window; when empty,
    // only the counters move.
    std::function<void()> onShow;
    std::function<void()> onClose;
    std::vector<std::string> pages;
    std::vector<std::string> errors;

    void ShowMainWindow() override {
        ++shown;
        if (onShow) {
            onShow();
        }
    }
    void MinimizeApplication() override { ++minimized; }
    void CloseMainWindow() override {
        ++closed;
        if (onClose) {
            onClose();
        }
    }
    bool ShowOptionsModal() override {
        ++options;
        if (duringOptions) {
            duringOptions();
        }
        return optionsResult;
    }
    void ShowAboutModal() override { ++about; }
    void OpenWebPage(const std::string& address) override { pages.push_back(address); }
    void ShowErrorBox(const std::string& text) override { errors.push_back(text); }
    // Fixed paths. The directory keeps its trailing backslash.
    std::string ExecutablePath() const override { return "C:\\didud\\didud.exe"; }
    std::string ExecutableDirectory() const override { return "C:\\didud\\"; }
};

struct FakeWindow : TopLevelWindow {
    std::string title;
    std::map<int, std::string> controls;         // id -> text
    std::optional<bool> indicatorEnabled = true; // control 1010; nothing: absent
    bool answers = true;                         // false: every text read times out

    std::string Title() const override { return title; }
    // In this && the optional counts as true whenever it holds a value. An indicator that is
    // present but disabled (false) still exists; only an empty optional makes control 1010 absent.
    bool HasControl(int id) const override {
        return controls.contains(id) || (id == GameIndicatorControlId && indicatorEnabled);
    }
    // An unknown id reads as an empty string, not as nothing. Nothing is returned only when the
    // window does not answer, which stands for a timed-out read.
    std::optional<std::string> ControlText(int id) const override {
        if (!answers) {
            return std::nullopt;
        }
        const auto it = controls.find(id);
        return it == controls.end() ? std::string() : it->second;
    }
    // The indicator reports its own optional state. Any other control in the map is enabled, and
    // ids not in the map give nothing.
    std::optional<bool> ControlEnabled(int id) const override {
        if (id == GameIndicatorControlId) {
            return indicatorEnabled;
        }
        return controls.contains(id) ? std::optional<bool>(true) : std::nullopt;
    }
};

// With the defaults the title is "ZAF Watch (Server)", the state reads "In game" and the indicator
// is enabled. The name fills both the title and the server-name control.
inline FakeWindow Watcher(const std::string& address, const std::string& state = "In game",
                          bool indicatorEnabled = true, const std::string& name = "Server") {
    FakeWindow w;
    w.title = "ZAF Watch (" + name + ")";
    w.controls = {
        {AddressControlId, address}, {ServerNameControlId, name}, {GameStateControlId, state}};
    w.indicatorEnabled = indicatorEnabled;
    return w;
}

class FakeWindows : public WindowSource {
public:
    std::vector<FakeWindow> windows;
    // Stops at the first window whose visit returns false, as a real enumeration does when the
    // callback asks to stop.
    void EnumerateTopLevel(const std::function<bool(const TopLevelWindow&)>& visit) override {
        for (const FakeWindow& w : windows) {
            if (!visit(w)) {
                return;
            }
        }
    }
};

} // namespace didud::test
