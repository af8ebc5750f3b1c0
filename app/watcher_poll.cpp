// The watcher poll of the main window's logic: every 500 ms, the watcher's window read into the
// server labels, the rule that lets the alert be armed, and the game end that places the call.
#include "app/main_form.h"

#include "app/alert_target.h"

namespace didud {

namespace {

// A watcher too busy to answer a read within its time (a loaded machine, the game starting) is
// not a watcher that has gone: for this many polls in a row the poll keeps what it last saw, so
// that an armed alert is not dropped; after that (5 s) it counts as not found.
constexpr int kUnansweredPollsKept = 10;

} // namespace

void TForm1::tmrDetectSvrStatusChangeTimer() {
    WatcherSnapshot probed = ProbeWatcher(services_.Windows);
    if (probed.Unanswered) {
        if (++UnansweredPolls <= kUnansweredPollsKept) {
            return;
        }
        probed = WatcherSnapshot{};
    } else {
        UnansweredPolls = 0;
    }
    Watched = std::move(probed);

    if (Watched.WatchedAddress.empty()) {
        edtServerName.SetText(PleaseStartWatcher);
        lblserveuraddr.SetText("");
        lblgamestate.SetText("");
        cbDidud.SetChecked(false);
        cbDidud.SetEnabled(false);
        return;
    }

    if (Watched.WatchedAddress != lblserveuraddr.Text()) {
        // Another server, or the watcher has just appeared: start from a clean slate.
        WasDisabled = false;
        cbDidud.SetChecked(false);
        cbDidud.SetEnabled(false);
        DidudFired = false;
    }

    lblserveuraddr.SetText(Watched.WatchedAddress);
    lblgamestate.SetText(Watched.WatchedGameState);
    if (Watched.WatchedServerName != edtServerName.Text()) {
        edtServerName.SetText(Watched.WatchedServerName);
    }

    // A poll without a game-state text neither arms, fires nor moves the edge detector.
    if (Watched.WatchedGameState.empty()) {
        return;
    }

    const bool disabled = !Watched.WatchedControlEnabled;
    cbDidud.SetEnabled(FSkypeAlive && AlertTargetSet(services_.Settings) && !disabled);

    if (!WasDisabled && disabled && !DidudFired && cbDidud.Checked()) {
        DidudFired = true;
        cbDidud.SetChecked(false);
        SkypeControl1.PlaceCall(AlertTarget(services_.Settings));
    }
    WasDisabled = disabled;
}

} // namespace didud
