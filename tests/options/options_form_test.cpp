/*
 * Exercises the options dialog (Tform_options), the phone-number check, the ring-time track bar
 * and the startup phone check against a TSettings and a FakeRegistry. FormShow loads every control
 * from the settings and runs the change handlers, so dependent controls start in a consistent
 * state. btnOkClick copies the controls back into the settings and writes each value to the
 * registry in a fixed order. It returns std::nullopt on success or the error text of the first
 * write that fails. btnCancelClick touches neither the settings nor the registry.
 * TStartupPhoneCheck clears an unusable number and asks the user at most once per object.
 */
#include "app/options_form.h"

#include "tests/app/fake_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud {
namespace {

using test::FakeRegistry;

// One row of the table: the text handed to IsValidPhoneNumber and whether it must be accepted.
struct PhoneCase {
    const char* text;
    bool valid;
};

class IsValidPhoneNumberTest : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(IsValidPhoneNumberTest, AcceptsOnlyNonEmptyDigitStrings) {
    EXPECT_EQ(IsValidPhoneNumber(GetParam().text), GetParam().valid) << GetParam().text;
}

// Only non-empty runs of ASCII digits pass. "/" and ":" sit just below and just above '0'..'9' in
// ASCII, so they probe both edges of the range, and "\xd9" probes a byte above 0x7F.
INSTANTIATE_TEST_SUITE_P(Table, IsValidPhoneNumberTest,
                         ::testing::Values(PhoneCase{"", false}, PhoneCase{"0", true},
                                           PhoneCase{"3338211223344", true},
                                           PhoneCase{"0123456789", true},
                                           PhoneCase{"+3338211223344", false},
                                           PhoneCase{"33 38", false}, PhoneCase{"33a8", false},
                                           PhoneCase{"33-38", false}, PhoneCase{"/", false},
                                           PhoneCase{":", false}, PhoneCase{"\xd9", false}));

// The track bar shows the ring time in whole seconds and OK stores the position back.
struct RingCase {
    // The stored value is RingingDuration in milliseconds, shownSeconds is the track bar position
    // after FormShow, and savedBack is what OK writes to both the settings and the registry.
    std::int32_t stored;
    int shownSeconds;
    std::int32_t savedBack;
};

class RingTimeTest : public ::testing::TestWithParam<RingCase> {};

// The phone number is a valid one so that the OK click is judged on the ring time alone.
TEST_P(RingTimeTest, ShowsWholeSecondsAndSavesThemBack) {
    TSettings settings;
    settings.RingingDuration = GetParam().stored;
    settings.PhoneNumber = "3338211223344";
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);

    Tform_options form(settings, registry);
    form.FormShow();
    EXPECT_EQ(form.tbseconds.Position(), GetParam().shownSeconds);
    EXPECT_EQ(form.lblseconds.Text(), std::to_string(GetParam().shownSeconds) + " second(s)");

    EXPECT_EQ(form.btnOkClick(), std::nullopt);
    EXPECT_EQ(settings.RingingDuration, GetParam().savedBack);
    // The registry holds the duration as an unsigned 32-bit value, so the expected number is cast
    // the same way before comparing.
    EXPECT_EQ(std::get<std::uint32_t>(registry.keys[SettingsKey]["RingingDuration"]),
              static_cast<std::uint32_t>(GetParam().savedBack));
}

// Milliseconds are cut to whole seconds and then held to 1..15, and OK stores the position times
// 1000. For example, 2500 gives 2 and then 2000, 5999 gives 5 (truncated, not rounded), 999 gives
// 0 and is lifted to 1, so 1000, and 16000 or INT32_MAX give 15, so 15000.
INSTANTIATE_TEST_SUITE_P(Table, RingTimeTest,
                         ::testing::Values(RingCase{2500, 2, 2000}, RingCase{1000, 1, 1000},
                                           RingCase{999, 1, 1000}, RingCase{0, 1, 1000},
                                           RingCase{-5000, 1, 1000}, RingCase{INT32_MIN, 1, 1000},
                                           RingCase{5999, 5, 5000}, RingCase{15000, 15, 15000},
                                           RingCase{16000, 15, 15000},
                                           RingCase{INT32_MAX, 15, 15000}));

// The bar's range is 1..15 and it starts at 1, so SetPosition(1) is not a change and fires
// nothing. Values outside the range are pulled to the nearest end, and each real move (1 to 15,
// then 15 to 1) fires OnChange once, which makes two.
TEST(TrackBarTest, KeepsItsPositionInRangeAndReportsRealChanges) {
    TTrackBar bar(1, 15);
    int changes = 0;
    bar.OnChange = [&] { ++changes; };
    bar.SetPosition(1);
    EXPECT_EQ(changes, 0);
    bar.SetPosition(20);
    EXPECT_EQ(bar.Position(), 15);
    bar.SetPosition(0);
    EXPECT_EQ(bar.Position(), 1);
    EXPECT_EQ(changes, 2);
}

TEST(OptionsFormTest, ChangeHandlersEnableTheDependentControls) {
    TSettings settings;
    FakeRegistry registry;
    Tform_options form(settings, registry);
    form.FormShow();

    // Each check box enables its dependant without touching the dependant's own check mark.
    struct Pair {
        TCheckBox& master;
        TCheckBox& dependant;
    };
    // For each master/dependant pair, the master's check mark drives only the dependant's Enabled
    // state. The dependant keeps the check mark it was given, both while disabled and after it is
    // enabled again.
    for (const Pair& p :
         {Pair{form.cbSM, form.cbDisableSMAfterCall}, Pair{form.cbUseIcon, form.cbDCActivate}}) {
        p.dependant.SetChecked(true);
        for (const bool on : {true, false, true, false}) {
            p.master.SetChecked(on);
            EXPECT_EQ(p.dependant.Enabled(), on);
            EXPECT_TRUE(p.dependant.Checked());
        }
    }

    // The phone box: OK only for digits once the blanks are gone; the error label otherwise.
    const struct {
        const char* typed;
        bool ok;
    } phones[] = {{"", false},    {"33 38 21", true}, {" 3 ", true}, {"+33", false},
                  {"   ", false}, {"33\t38", false},  {"0", true},   {"33x", false}};
    for (const auto& phone : phones) {
        form.edtPhoneNumber.SetText(phone.typed);
        form.edtPhoneNumberChange();
        EXPECT_EQ(form.btnOk.Enabled(), phone.ok) << phone.typed;
        EXPECT_EQ(form.lblerror.Visible(), !phone.ok) << phone.typed;
        EXPECT_EQ(form.lblerror.Text(), "Please enter a phone number ");
    }

    // Moving the bar updates the seconds label through its change handler, with no call from the
    // test.
    form.tbseconds.SetPosition(7);
    EXPECT_EQ(form.lblseconds.Text(), "7 second(s)");
}

TEST(OptionsFormTest, ShowLoadsEveryControlAndRunsTheHandlers) {
    TSettings settings;
    settings.UseSilentMode = false;
    settings.DisableSMAfterCall = true;
    settings.StartWithWindows = true;
    settings.StartMinimized = true;
    settings.UseTrayIcon = true;
    settings.DBClickToActivate = true;
    settings.MinimizeOnDidudOn = true;
    settings.PhoneNumber = "33 38";
    settings.RingingDuration = 1000; // the track bar's initial position: loading changes nothing
    FakeRegistry registry;
    Tform_options form(settings, registry);
    form.FormShow();

    // UseSilentMode is false, so cbDisableSMAfterCall keeps its stored check mark but is disabled
    // by the handler FormShow ran.
    EXPECT_FALSE(form.cbSM.Checked());
    EXPECT_TRUE(form.cbDisableSMAfterCall.Checked());
    EXPECT_FALSE(form.cbDisableSMAfterCall.Enabled());
    EXPECT_TRUE(form.cbAutoRun.Checked());
    EXPECT_TRUE(form.cbStartMinimized.Checked());
    EXPECT_TRUE(form.cbUseIcon.Checked());
    EXPECT_TRUE(form.cbDCActivate.Checked());
    EXPECT_TRUE(form.cbDCActivate.Enabled());
    EXPECT_TRUE(form.cbMinimizeOnDidudOn.Checked());
    // The phone box shows the stored text with its blank, and since "33 38" passes once blanks are
    // removed, OK is enabled and the error label hidden.
    EXPECT_EQ(form.edtPhoneNumber.Text(), "33 38");
    EXPECT_EQ(form.lblseconds.Text(), "1 second(s)");
    EXPECT_TRUE(form.btnOk.Enabled());
    EXPECT_FALSE(form.lblerror.Visible());
}

// The form never writes debugmode: the value already in the registry and the settings flag both
// stay as set. The phone number is stored with its surrounding blanks, and track bar position 4
// becomes 4000 ms.
TEST(OptionsFormTest, OkStoresEverySwitchAndThePhoneAsTypedButNeverDebugmode) {
    TSettings settings;
    settings.debugmode = true;
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.keys[SettingsKey]["debugmode"] = std::uint32_t{1};

    Tform_options form(settings, registry);
    form.FormShow();
    form.cbSM.SetChecked(false);
    form.cbDisableSMAfterCall.SetChecked(false);
    form.cbAutoRun.SetChecked(true);
    form.cbStartMinimized.SetChecked(true);
    form.cbUseIcon.SetChecked(true);
    form.cbDCActivate.SetChecked(true);
    form.cbMinimizeOnDidudOn.SetChecked(true);
    form.tbseconds.SetPosition(4);
    form.edtPhoneNumber.SetText(" 33 382 ");
    form.edtPhoneNumberChange();

    EXPECT_EQ(form.btnOkClick(), std::nullopt);
    TSettings expected;
    expected.UseSilentMode = false;
    expected.DisableSMAfterCall = false;
    expected.StartWithWindows = true;
    expected.StartMinimized = true;
    expected.UseTrayIcon = true;
    expected.DBClickToActivate = true;
    expected.MinimizeOnDidudOn = true;
    expected.RingingDuration = 4000;
    expected.PhoneNumber = " 33 382 ";
    expected.debugmode = true;
    EXPECT_EQ(settings, expected);
    // The writes come in exactly this order, and the phone-line and Sip values are written even
    // though this test never opens the phone-line dialog. No password protector is passed to this
    // form, and SipPassword is not among the writes.
    EXPECT_EQ(registry.writes,
              (std::vector<std::string>{
                  "StartMinimized", "StartWithWindows", "UseSilentMode", "DisableSMAfterCall",
                  "UseTrayIcon", "DBClickToActivate", "MinimizeOnDidudOn", "PhoneNumber",
                  "RingingDuration", "PhoneLine", "SipServer", "SipUser", "SipAuthName",
                  "SipTransport", "SipRegister", "SipDialTarget", "SipTlsPin"}));
    EXPECT_EQ(std::get<std::string>(registry.keys[SettingsKey]["PhoneNumber"]), " 33 382 ");
    EXPECT_EQ(std::get<std::uint32_t>(registry.keys[SettingsKey]["debugmode"]), 1u);
}

// UseTrayIcon is written fifth, so the error names it and PhoneNumber, written later, never
// reaches the registry. The settings in memory already hold the accepted values. The phone text
// was set without edtPhoneNumberChange, yet OK still takes it.
TEST(OptionsFormTest, FailedSaveReportsTheValueAndKeepsTheAcceptedSettings) {
    TSettings settings;
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.failingWrites = {"UseTrayIcon"};
    Tform_options form(settings, registry);
    form.FormShow();
    form.cbUseIcon.SetChecked(true);
    form.edtPhoneNumber.SetText("123");

    EXPECT_EQ(form.btnOkClick(), "Failed to set data for 'UseTrayIcon'");
    EXPECT_TRUE(settings.UseTrayIcon);
    EXPECT_EQ(settings.PhoneNumber, "123");
    EXPECT_FALSE(registry.keys[SettingsKey].contains("PhoneNumber"));
}

// Cancel after changing a check box, the track bar and the phone box leaves the settings equal to
// the copy taken before and records no registry write.
TEST(OptionsFormTest, CancelLeavesTheSettingsAndRegistryAlone) {
    TSettings settings;
    settings.PhoneNumber = "123";
    const TSettings before = settings;
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    Tform_options form(settings, registry);
    form.FormShow();
    form.cbUseIcon.SetChecked(true);
    form.tbseconds.SetPosition(9);
    form.edtPhoneNumber.SetText("456");
    form.btnCancelClick();
    EXPECT_EQ(settings, before);
    EXPECT_TRUE(registry.writes.empty());
}

// One startup case: the stored phone number, whether the user is asked about it, and the number
// left in memory.
struct StartupCase {
    const char* stored;
    bool asked;
    const char* kept; // the phone number in memory afterwards
};

class StartupCheckTest : public ::testing::TestWithParam<StartupCase> {};

// Each case runs once with a yes and once with a no answer. Run returns true only when it asked
// and got yes, and an unusable number is cleared to "" whatever the answer.
TEST_P(StartupCheckTest, ClearsAnUnusableNumberAndAsksOnce) {
    for (const bool yes : {true, false}) {
        TSettings settings;
        settings.PhoneNumber = GetParam().stored;
        std::vector<std::string> asked;
        // Caption and text are joined with "|" so a single string comparison checks both.
        const YesNoQuestion ask = [&](const std::string& caption, const std::string& text) {
            asked.push_back(caption + "|" + text);
            return yes;
        };
        TStartupPhoneCheck check;
        EXPECT_EQ(check.Run(settings, ask), GetParam().asked && yes);
        EXPECT_EQ(settings.PhoneNumber, GetParam().kept);
        if (GetParam().asked) {
            EXPECT_EQ(asked, std::vector<std::string>{"ZAF Didud|You need to specify a valid gsm "
                                                      "number. Do you want to enter one now ?"});
        } else {
            EXPECT_TRUE(asked.empty());
        }
        // The guard: a second run does nothing, whatever the number.
        settings.PhoneNumber = "+1";
        EXPECT_FALSE(check.Run(settings, ask));
        EXPECT_EQ(settings.PhoneNumber, "+1");
        EXPECT_EQ(asked.size(), GetParam().asked ? 1u : 0u);
    }
}

// With the SIP line and a number to call, no phone number is needed and none is asked for; an
// unusable number to call does not stand in for one.
TEST(StartupCheckTest, ANumberToCallOnTheSipLineNeedsNoPhoneNumber) {
    // Only the Sip line with a usable number to call skips the question. An empty target and
    // "tel:9", which the phone-line dialog also refuses, still lead to the question, and on the
    // Skype line the target is ignored.
    const struct {
        PhoneLineKind line;
        const char* dialTarget;
        bool asked;
    } cases[] = {
        {PhoneLineKind::Sip, "**9", false},
        {PhoneLineKind::Sip, "", true},
        {PhoneLineKind::Sip, "tel:9", true},
        {PhoneLineKind::Skype, "**9", true},
    };
    for (const auto& c : cases) {
        TSettings settings;
        settings.PhoneLine = c.line;
        settings.Sip.dialTarget = c.dialTarget;
        bool asked = false;
        TStartupPhoneCheck check;
        // The lambda records the question and answers yes by returning the assigned true.
        check.Run(settings, [&](const std::string&, const std::string&) { return asked = true; });
        EXPECT_EQ(asked, c.asked) << c.dialTarget;
    }
}

// "   " counts as empty once blanks are removed and is cleared. A usable number is kept exactly as
// stored, surrounding blanks included.
INSTANTIATE_TEST_SUITE_P(Table, StartupCheckTest,
                         ::testing::Values(StartupCase{"", true, ""}, StartupCase{"   ", true, ""},
                                           StartupCase{"+3338", true, ""},
                                           StartupCase{"33a", true, ""},
                                           StartupCase{"3338211223344", false, "3338211223344"},
                                           StartupCase{" 33 38 ", false, " 33 38 "}));

} // namespace
} // namespace didud
