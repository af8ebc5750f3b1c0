/*
 * Walks the top-level windows and stops at the first whose title starts with WatcherTitlePrefix
 * and that has all three text controls; any other window is skipped and the walk goes on. No match
 * leaves the snapshot empty.
 */
#include "app/watcher_probe.h"

#include <string_view>

namespace didud {

WatcherSnapshot ProbeWatcher(WindowSource& windows) {
    WatcherSnapshot snapshot;
    windows.EnumerateTopLevel([&](const TopLevelWindow& window) {
        const std::string title = window.Title();
        if (title.empty() || !std::string_view(title).starts_with(WatcherTitlePrefix)) {
            return true;
        }
        // Each control is read only when it and every one before it exist.
        if (!window.HasControl(AddressControlId)) {
            return true;
        }
        std::optional<std::string> address = window.ControlText(AddressControlId);
        if (!window.HasControl(ServerNameControlId)) {
            return true;
        }
        std::optional<std::string> serverName = window.ControlText(ServerNameControlId);
        if (!window.HasControl(GameStateControlId)) {
            return true;
        }
        std::optional<std::string> gameState = window.ControlText(GameStateControlId);
        // One read that timed out makes the whole snapshot Unanswered, with empty texts, and ends
        // the search.
        if (!address || !serverName || !gameState) {
            snapshot = WatcherSnapshot{};
            snapshot.Unanswered = true;
            return false;
        }
        snapshot.WatchedAddress = std::move(*address);
        snapshot.WatchedServerName = std::move(*serverName);
        snapshot.WatchedGameState = std::move(*gameState);
        // A missing indicator control counts as enabled.
        snapshot.WatchedControlEnabled =
            window.ControlEnabled(GameIndicatorControlId).value_or(true);
        return false;
    });
    return snapshot;
}

} // namespace didud
