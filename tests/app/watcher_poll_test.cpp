// The watcher probe and the 500 ms poll: labels, the enable rule and the game-end edge.
#include "tests/app/main_form_fixture.h"

namespace didud::test {
namespace {

using ::testing::ElementsAre;

// The windows are scanned in order. One without a title, one whose title has the expected text
// only later, and one missing the game-state control are skipped. The first full match wins, so
// the fifth window is never read.
TEST(ProbeWatcher, FirstWindowWithTheThreeTextControlsWins) {
    FakeWindows windows;
    FakeWindow noTitle;
    FakeWindow notAtStart = Watcher("1.1.1.1:1");
    notAtStart.title = "My ZAF Watch (copy)";
    FakeWindow missingGameState = Watcher("2.2.2.2:2");
    missingGameState.controls.erase(GameStateControlId);
    FakeWindow first = Watcher("3.3.3.3:3", "Waiting", false, "First");
    FakeWindow second = Watcher("4.4.4.4:4", "In game", true, "Second");
    windows.windows = {noTitle, notAtStart, missingGameState, first, second};

    const WatcherSnapshot s = ProbeWatcher(windows);
    EXPECT_EQ(s.WatchedAddress, "3.3.3.3:3");
    EXPECT_EQ(s.WatchedServerName, "First");
    EXPECT_EQ(s.WatchedGameState, "Waiting");
    EXPECT_FALSE(s.WatchedControlEnabled);
}

// A watcher without the indicator control counts as enabled. No watcher gives empty texts, yet the
// indicator still reads as enabled.
TEST(ProbeWatcher, NoIndicatorCountsAsEnabledAndNoWindowAsEmpty) {
    FakeWindows windows;
    FakeWindow w = Watcher("3.3.3.3:3");
    w.indicatorEnabled = std::nullopt;
    windows.windows = {w};
    EXPECT_TRUE(ProbeWatcher(windows).WatchedControlEnabled);

    windows.windows.clear();
    const WatcherSnapshot empty = ProbeWatcher(windows);
    EXPECT_EQ(empty.WatchedAddress, "");
    EXPECT_EQ(empty.WatchedGameState, "");
    EXPECT_TRUE(empty.WatchedControlEnabled);
}

// Each poll copies the watcher's texts into the form. The server name is rewritten every time, so
// user edits do not last. When the watcher is gone the name field shows a prompt, both labels
// clear and the box is disabled.
TEST_F(MainFormTest, PollShowsTheWatchedServerAndClearsWhenTheWatcherGoes) {
    Start();
    windows.windows = {Watcher("10.0.0.1:27015", "In game", true, "Pub #1")};
    Poll();
    EXPECT_EQ(form->lblserveuraddr.Text(), "10.0.0.1:27015");
    EXPECT_EQ(form->lblgamestate.Text(), "In game");
    EXPECT_EQ(form->edtServerName.Text(), "Pub #1");

    form->edtServerName.SetText("typed by the user");
    Poll();
    EXPECT_EQ(form->edtServerName.Text(), "Pub #1") << "the poll puts the name back";

    windows.windows.clear();
    Poll();
    EXPECT_EQ(form->edtServerName.Text(), "< Please start ZAF Watch >");
    EXPECT_EQ(form->lblserveuraddr.Text(), "");
    EXPECT_EQ(form->lblgamestate.Text(), "");
    EXPECT_FALSE(form->cbDidud.Enabled());
}

struct EnableCase {
    const char* name;
    bool skypeAlive, phone, indicatorEnabled;
    const char* state;
    bool enabled;
};

class EnableRuleTest : public MainFormTest, public ::testing::WithParamInterface<EnableCase> {};

// The box is enabled only when Skype is alive, a phone number is stored and the watcher's
// indicator is enabled. Erasing PhoneNumber before Start means the load finds none. An empty game
// state leaves the box as it was, which here is its initial disabled state.
TEST_P(EnableRuleTest, TheBoxIsEnabledOnlyWhenAnAlertCanWork) {
    const EnableCase& c = GetParam();
    if (!c.phone) {
        Stored().erase("PhoneNumber");
    }
    Start();
    if (c.skypeAlive) {
        MakeSkypeAlive();
    }
    windows.windows = {Watcher("10.0.0.1:27015", c.state, c.indicatorEnabled)};
    Poll();
    EXPECT_EQ(form->cbDidud.Enabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnableRuleTest,
    ::testing::Values(EnableCase{"AllGood", true, true, true, "In game", true},
                      EnableCase{"SkypeDown", false, true, true, "In game", false},
                      EnableCase{"NoPhone", true, false, true, "In game", false},
                      EnableCase{"GameAlreadyOver", true, true, false, "In game", false},
                      EnableCase{"NoGameStateLeavesItAsItWas", true, true, true, "", false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A poll sequence, one letter a poll or action:
//   E  watcher with game-state text, 1010 enabled     D  same, 1010 disabled
//   x  empty game-state text, 1010 disabled            e  empty game-state text, 1010 enabled
//   S  another server (1010 enabled)                   G  watcher gone
//   A  the user arms the alert (checks the box)        F  the box is checked by force
//   b  the watcher does not answer a read in time      B  ... for 11 polls in a row
struct EdgeCase {
    const char* name;
    const char* steps;
    int calls;
    bool checkedAtEnd;
};

class GameEndTest : public MainFormTest, public ::testing::WithParamInterface<EdgeCase> {};

// An alert fires on the edge from indicator enabled to disabled while the box is checked. It dials
// once and unchecks the box. For example, in EAD the E poll enables the box, A checks it, and the
// D poll makes one call and leaves the box unchecked.
TEST_P(GameEndTest, OneCallPerGameEndWhileArmed) {
    const EdgeCase& c = GetParam();
    Start();
    MakeSkypeAlive();
    std::string address = "10.0.0.1:27015";
    for (const char* p = c.steps; *p != '\0'; ++p) {
        switch (*p) {
        case 'E':
        case 'D':
            // E and D differ only in whether control 1010, the indicator, is enabled.
            windows.windows = {Watcher(address, "In game", *p == 'E')};
            Poll();
            break;
        case 'x':
        case 'e':
            windows.windows = {Watcher(address, "", *p == 'e')};
            Poll();
            break;
        case 'S':
            address = "10.0.0.2:27016";
            windows.windows = {Watcher(address, "In game", true)};
            Poll();
            break;
        case 'G':
            windows.windows.clear();
            Poll();
            break;
        case 'b':
        case 'B':
            windows.windows = {Watcher(address, "In game", false)};
            windows.windows.front().answers = false;
            // One unanswered poll keeps the alert armed, as EAbD still calls once. Eleven in a
            // row, which the case name counts as five silent seconds, disarm it like a watcher
            // that is gone, so EABED makes no call.
            for (int i = 0; i < (*p == 'b' ? 1 : 11); ++i) {
                Poll();
            }
            break;
        case 'A':
            ASSERT_TRUE(form->cbDidud.Enabled()) << "the user can only click an enabled box";
            form->cbDidud.SetChecked(true);
            break;
        case 'F':
            form->cbDidud.SetChecked(true);
            break;
        default:
            FAIL() << "unknown step " << *p;
        }
    }
    EXPECT_EQ(CountCommand(std::string("CALL ") + kNumber), c.calls);
    EXPECT_EQ(form->cbDidud.Checked(), c.checkedAtEnd);
}

// EDFDED: forcing the box while already disabled makes no call on the next D, since there was no
// enabled-to-disabled edge. The call comes only after E then D. EAxE: empty text between two
// enabled polls hides no edge, and the box stays checked. EASD: a change of server unchecks the
// box, so the next D is silent.
INSTANTIATE_TEST_SUITE_P(
    Sequences, GameEndTest,
    ::testing::Values(EdgeCase{"EndWhileArmed", "EAD", 1, false},
                      EdgeCase{"LongDisabledStillOneCall", "EADDDDDD", 1, false},
                      EdgeCase{"NotArmedNoCall", "EDED", 0, false},
                      EdgeCase{"EmptyTextInTheMiddleOfTheEdge", "EAxD", 1, false},
                      EdgeCase{"EmptyTextHidesNothingWhenEnabledAgain", "EAxE", 0, true},
                      EdgeCase{"EmptyTextNeverFires", "EAxxx", 0, true},
                      EdgeCase{"ArmedWhileAlreadyDisabled", "EDFDD", 0, true},
                      EdgeCase{"ArmedWhileDisabledFiresAfterNextGame", "EDFDED", 1, false},
                      EdgeCase{"AnotherServerDisarms", "EASD", 0, false},
                      EdgeCase{"WatcherGoneDisarms", "EAGED", 0, false},
                      EdgeCase{"ABusyWatcherKeepsTheAlertArmed", "EAbD", 1, false},
                      EdgeCase{"ABusyWatcherHidesNoGameEnd", "EAbbbDE", 1, false},
                      EdgeCase{"FiveSilentSecondsCountAsGone", "EABED", 0, false},
                      EdgeCase{"RearmedForTheNextGame", "EADEAD", 2, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MainFormTest, GameEndDialsThePlusAndDigitsAndLogsTheUncheck) {
    Start();
    MakeSkypeAlive();
    // Clears earlier commands so only those sent by the game end are compared.
    skype.sent.clear();
    windows.windows = {Watcher("10.0.0.1:27015")};
    Poll();
    form->cbDidud.SetChecked(true);
    windows.windows = {Watcher("10.0.0.1:27015", "Game over", false)};
    Poll();
    // Silent mode is set before dialing, and the stored number is dialed in DidudNumber form.
    EXPECT_THAT(Commands(), ElementsAre("SET SILENT_MODE ON", "CALL +33612345678"));
    EXPECT_TRUE(form->DidudFired);
    const auto logged = FlushedLog();
    EXPECT_EQ(logged.back(), "Alertcb : Didud OFF");
}

TEST_F(MainFormTest, ACheckedBoxFiresEvenWhenSkypeJustWentDown) {
    Start();
    MakeSkypeAlive();
    windows.windows = {Watcher("10.0.0.1:27015")};
    Poll();
    form->cbDidud.SetChecked(true);
    // The call still goes out because the box was checked when the edge came, even though Skype is
    // marked down.
    form->FSkypeAlive = false; // the enable rule disables the box in the same poll
    windows.windows = {Watcher("10.0.0.1:27015", "In game", false)};
    Poll();
    EXPECT_EQ(CountCommand("CALL +33612345678"), 1);
}

TEST_F(MainFormTest, PollsRunEvery500MillisecondsFromTheClock) {
    Start();
    MakeSkypeAlive();
    windows.windows = {Watcher("10.0.0.1:27015")};
    // The poll timer is due at 500 ms, so nothing is shown at 499 ms and the address appears on
    // the next millisecond.
    clock.Advance(499);
    EXPECT_EQ(form->lblserveuraddr.Text(), "");
    clock.Advance(1);
    EXPECT_EQ(form->lblserveuraddr.Text(), "10.0.0.1:27015");
}

} // namespace
} // namespace didud::test
