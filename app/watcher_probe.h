#pragma once
// Finding the watcher's window and reading four of its controls.

#include <functional>
#include <optional>
#include <string>

namespace didud {

// One top-level window of the desktop, as the probe reads it.
class TopLevelWindow {
public:
    virtual ~TopLevelWindow() = default;
    // The title, read into a zeroed buffer, at most 254 characters; empty when there is none.
    virtual std::string Title() const = 0;
    virtual bool HasControl(int id) const = 0;
    // The control's text (at most 255 characters); empty when there is none. Nothing when the
    // window did not answer in time (too busy, hung, or gone meanwhile).
    virtual std::optional<std::string> ControlText(int id) const = 0;
    // Whether the control is enabled; nothing when there is no such control.
    virtual std::optional<bool> ControlEnabled(int id) const = 0;
};

class WindowSource {
public:
    virtual ~WindowSource() = default;
    // Visits the top-level windows in the system's order until `visit` returns false.
    virtual void EnumerateTopLevel(const std::function<bool(const TopLevelWindow&)>& visit) = 0;
};

inline constexpr const char* WatcherTitlePrefix = "ZAF Watch (";
inline constexpr int AddressControlId = 1037;
inline constexpr int ServerNameControlId = 1027;
inline constexpr int GameStateControlId = 1015;
inline constexpr int GameIndicatorControlId = 1010;

struct WatcherSnapshot {
    std::string WatchedAddress; // empty: the watcher was not found
    std::string WatchedServerName;
    std::string WatchedGameState;
    bool WatchedControlEnabled = true;
    // The watcher's window was found but did not answer a read in time: the texts above are
    // not to be trusted for this poll.
    bool Unanswered = false;
};

// The first window whose title begins with the watcher's prefix and that has the address,
// server-name and game-state controls gives the snapshot; no such window, an empty one.
WatcherSnapshot ProbeWatcher(WindowSource& windows);

} // namespace didud
