/*
 * Drives the settings code against an in-memory registry fake, checking how named values are read
 * into TSettings and written back, plus the auto-start, dialing and password-wipe helpers. Loading
 * reads each value on its own from the key the accessor has open, so a missing, wrongly typed or
 * unknown value leaves only that field at its default, and it switches the debug log on or off
 * from debugmode. Saving follows a fixed sequence of names, the fake records each write, and it
 * stops at the first failure with a message naming that value. A password protector, when given,
 * seals the SIP password on save and unseals it on load.
 */
#include "app/debug_log.h"
#include "app/settings.h"
#include "tests/app/fake_log.h"
#include "tests/app/fake_password_protector.h"
#include "tests/app/fake_registry.h"

#include <gtest/gtest.h>

namespace didud::test {
namespace {

// One table row: the values stored under the settings key, the TSettings a load must produce from
// them, and whether the debug log must end up active.
struct LoadCase {
    const char* name;
    std::map<std::string, RegistryValue> values;
    TSettings expected;
    bool logActive = false;
};

// Starts from a default TSettings and applies only the given change, so each expected result
// states just how it differs from the defaults.
TSettings With(auto change) {
    TSettings s;
    change(s);
    return s;
}

// Copies the characters as raw bytes and adds no terminating zero, so Bytes("") is an empty vector
// and Bytes("\x01") holds exactly one byte.
std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

class LoadSettingsTest : public ::testing::TestWithParam<LoadCase> {};

// Settings start with stale values and the log starts active, so a passing case shows the load
// overwrites every field, resetting it to its default when its value is absent, and turns the log
// off unless debugmode says otherwise.
TEST_P(LoadSettingsTest, ReadsEachValueOnItsOwn) {
    const LoadCase& c = GetParam();
    FakeRegistry registry;
    registry.keys[SettingsKey] = c.values;
    // The key must be open for the load to read it; the KeyNotOpenGivesDefaults test below shows
    // what happens when it is not.
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    MemoryLogFile file;
    FixedClock clock;
    DebugLog log(file, clock);
    log.LogActive = true;
    TSettings settings = With([](TSettings& s) {
        s.PhoneNumber = "stale";
        s.RingingDuration = 7;
    });

    // Needed for the SIP password rows: without a protector the sealed password is not read at
    // all.
    const FakePasswordProtector protector;
    LoadSettings(settings, registry, log, &protector);

    EXPECT_EQ(settings, c.expected);
    EXPECT_EQ(log.LogActive, c.logActive);
}

// Beyond the traced rows: a DWORD written where a string is expected, a string where a DWORD is
// expected, and any binary value (even four bytes holding 1) are all ignored. PhoneLine 2,
// SipTransport 0xFFFFFFFF and SipRegister 7 are not accepted choices and also leave defaults. The
// zero-holding phone number is built with an explicit length of 8 because a plain char-pointer
// constructor would stop at the zero. An empty binary SipPassword loads as an empty password
// rather than counting as a failed unseal.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSettingsTest,
    ::testing::Values(LoadCase{"EmptyKeyGivesDefaults", {}, TSettings{}},
                      LoadCase{"EveryValueStored",
                               {{"StartMinimized", 1u},
                                {"StartWithWindows", 1u},
                                {"UseSilentMode", 0u},
                                {"DisableSMAfterCall", 0u},
                                {"UseTrayIcon", 1u},
                                {"DBClickToActivate", 1u},
                                {"MinimizeOnDidudOn", 1u},
                                {"PhoneNumber", std::string("33 6 12")},
                                {"RingingDuration", 5000u},
                                {"debugmode", 1u}},
                               With([](TSettings& s) {
                                   // Any non-zero DWORD counts as true: another row stores
                                   // 0xFFFFFFFF and 2 and both load as true. debugmode 1 is also
                                   // what makes this row expect the log active.
                                   s.StartMinimized = s.StartWithWindows = s.UseTrayIcon = true;
                                   s.DBClickToActivate = s.MinimizeOnDidudOn = s.debugmode = true;
                                   // Stored zeros must win over a true default: the save test
                                   // below shows a default UseSilentMode being written as 1.
                                   s.UseSilentMode = s.DisableSMAfterCall = false;
                                   // Loaded with its blanks; only DidudNumber strips them.
                                   s.PhoneNumber = "33 6 12";
                                   // The DWORD is read as a signed value: 0xFFFFFC18 is 2^32 −
                                   // 1000, which another row expects to load as −1000.
                                   s.RingingDuration = 5000;
                               }),
                               true},
                      LoadCase{"AnyNonZeroIntegerIsTrue",
                               {{"UseTrayIcon", 0xFFFFFFFFu}, {"debugmode", 2u}},
                               With([](TSettings& s) { s.UseTrayIcon = s.debugmode = true; }),
                               true},
                      LoadCase{"WrongTypeCountsAsMissing",
                               {{"UseSilentMode", std::string("0")},
                                {"PhoneNumber", 42u},
                                {"RingingDuration", std::string("5000")},
                                {"debugmode", Bytes("\x01")},
                                {"StartMinimized", Bytes("\x01\x00\x00\x00")}},
                               TSettings{}},
                      LoadCase{"ExpandableStringTakenLiterally",
                               {{"PhoneNumber", ExpandString{"%PHONE%"}}},
                               With([](TSettings& s) { s.PhoneNumber = "%PHONE%"; })},
                      LoadCase{"StringEndsAtItsFirstZero",
                               {{"PhoneNumber", std::string("3361\0"
                                                            "999",
                                                            8)}},
                               With([](TSettings& s) { s.PhoneNumber = "3361"; })},
                      LoadCase{"NegativeRingTimeKeptAsStored",
                               {{"RingingDuration", 0xFFFFFC18u}},
                               With([](TSettings& s) { s.RingingDuration = -1000; })},
                      LoadCase{"DebugModeZeroKeepsLogOff", {{"debugmode", 0u}}, TSettings{}},
                      LoadCase{"EveryPhoneLineValueStored",
                               {{"PhoneLine", 1u},
                                {"SipServer", std::string("sip.example.net:5080")},
                                {"SipUser", std::string("4930123")},
                                {"SipAuthName", std::string("auth-4930123")},
                                {"SipPassword", FakePasswordProtector::Seal("s\xc3\xa9"
                                                                            "cret")},
                                {"SipTransport", 2u},
                                {"SipRegister", 0u},
                                {"SipDialTarget", std::string("**610")},
                                {"SipTlsPin", std::string("AB:cd")}},
                               With([](TSettings& s) {
                                   // PhoneLine 1 selects Sip and SipTransport 2 selects Tls, while
                                   // the save test writes Tcp as 1.
                                   s.PhoneLine = PhoneLineKind::Sip;
                                   s.Sip.server = "sip.example.net:5080";
                                   s.Sip.user = "4930123";
                                   s.Sip.authName = "auth-4930123";
                                   // The literal is split so the hex escape ends after a9; written
                                   // in one piece, \xa9c would be read as a single escape because
                                   // c is a hex digit.
                                   s.Sip.password = "s\xc3\xa9"
                                                    "cret";
                                   s.Sip.transport = SipTransport::Tls;
                                   // Stored as 0, so it loads as false.
                                   s.Sip.registerWithServer = false;
                                   s.Sip.dialTarget = "**610";
                                   // Kept exactly as stored, mixed case and colon included.
                                   s.Sip.tlsPin = "AB:cd";
                               })},
                      LoadCase{"PhoneLineWrongTypesCountAsMissing",
                               {{"PhoneLine", std::string("1")},
                                {"SipServer", 5060u},
                                {"SipUser", Bytes("user")},
                                {"SipPassword", std::string("clear text")},
                                {"SipTransport", std::string("1")},
                                {"SipRegister", std::string("0")}},
                               TSettings{}},
                      LoadCase{
                          "UnknownChoicesCountAsMissing",
                          {{"PhoneLine", 2u}, {"SipTransport", 0xFFFFFFFFu}, {"SipRegister", 7u}},
                          TSettings{}},
                      LoadCase{"PasswordThatCannotBeUnsealedCountsAsMissing",
                               {{"SipPassword", Bytes("not sealed")}},
                               TSettings{}},
                      LoadCase{"EmptyPasswordValue",
                               {{"SipPassword", Bytes("")}, {"SipAuthName", ExpandString{"%A%"}}},
                               With([](TSettings& s) { s.Sip.authName = "%A%"; })}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The load only reads when the accessor is open on SettingsKey. Otherwise it still resets every
// field to its default (UseTrayIcon true becomes false) and turns the log off.
TEST(LoadSettings, KeyNotOpenGivesDefaults) {
    FakeRegistry registry;
    registry.keys[SettingsKey] = {{"UseTrayIcon", 1u}};
    MemoryLogFile file;
    FixedClock clock;
    DebugLog log(file, clock);
    log.LogActive = true;
    TSettings settings;
    settings.UseTrayIcon = true;

    LoadSettings(settings, registry, log); // never opened
    EXPECT_EQ(settings, TSettings{});
    EXPECT_FALSE(log.LogActive);

    // Indexing the map creates an empty key, so the open on it can succeed.
    registry.keys["Software\\morvi"];
    ASSERT_TRUE(registry.OpenKey("Software\\morvi", false)); // open, but on another key
    LoadSettings(settings, registry, log);
    EXPECT_EQ(settings, TSettings{});
}

// Takes the bytes up to the first zero, or all of them when there is none; an empty span gives an
// empty string.
TEST(RegistryStringFromBytes, StopsAtFirstZeroOrAtTheEnd) {
    const std::uint8_t noZero[] = {'1', '2', '3'};
    const std::uint8_t zeroInside[] = {'1', 0, '3', 0};
    EXPECT_EQ(RegistryStringFromBytes(noZero), "123");
    EXPECT_EQ(RegistryStringFromBytes(zeroInside), "1");
    EXPECT_EQ(RegistryStringFromBytes({}), "");
}

// debugmode is preset to 1 in the key and the settings hold false. Because the save never writes
// debugmode, the stored 1 must survive.
TEST(SaveSettings, WritesTheNineValuesInOrderAndNeverDebugMode) {
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.keys[SettingsKey]["debugmode"] = 1u;
    TSettings settings;
    settings.UseTrayIcon = true;
    settings.PhoneNumber = "33 612";
    settings.RingingDuration = 3000;
    settings.debugmode = false;

    // nullopt means every write succeeded.
    EXPECT_EQ(SaveSettings(settings, registry), std::nullopt);

    // The nine of old first, in their order; the phone line's values after them (the password
    // only when it can be sealed).
    const std::vector<std::string> order{
        "StartMinimized",  "StartWithWindows",  "UseSilentMode",     "DisableSMAfterCall",
        "UseTrayIcon",     "DBClickToActivate", "MinimizeOnDidudOn", "PhoneNumber",
        "RingingDuration", "PhoneLine",         "SipServer",         "SipUser",
        "SipAuthName",     "SipTransport",      "SipRegister",       "SipDialTarget",
        "SipTlsPin"};
    // No SipPassword appears in the list because no protector is passed.
    EXPECT_EQ(registry.writes, order);
    auto& values = registry.keys[SettingsKey];
    EXPECT_EQ(std::get<std::uint32_t>(values["UseTrayIcon"]), 1u);
    EXPECT_EQ(std::get<std::uint32_t>(values["StartMinimized"]), 0u);
    // The default UseSilentMode is true, so it is written as 1.
    EXPECT_EQ(std::get<std::uint32_t>(values["UseSilentMode"]), 1u);
    EXPECT_EQ(std::get<std::string>(values["PhoneNumber"]), "33 612");
    EXPECT_EQ(std::get<std::uint32_t>(values["RingingDuration"]), 3000u);
    EXPECT_EQ(std::get<std::uint32_t>(values["debugmode"]), 1u);
}

TEST(SaveSettings, ThePasswordIsStoredSealedAndReadsBack) {
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    const FakePasswordProtector protector;
    TSettings settings;
    settings.PhoneLine = PhoneLineKind::Sip;
    settings.Sip.server = "[2001:db8::1]:5070";
    settings.Sip.user = "alice";
    settings.Sip.password = "pa55 w\xc3\xb6rd";
    settings.Sip.transport = SipTransport::Tcp;
    settings.Sip.registerWithServer = false;

    ASSERT_EQ(SaveSettings(settings, registry, &protector), std::nullopt);
    EXPECT_EQ(registry.writes.back(), "SipTlsPin");
    // SipPassword is fifth from the end, after SipAuthName and before SipTransport, SipRegister,
    // SipDialTarget and SipTlsPin.
    EXPECT_EQ(registry.writes[registry.writes.size() - 5], "SipPassword");
    auto& values = registry.keys[SettingsKey];
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(values["SipPassword"]),
              FakePasswordProtector::Seal(settings.Sip.password));
    EXPECT_EQ(std::get<std::uint32_t>(values["PhoneLine"]), 1u);
    EXPECT_EQ(std::get<std::uint32_t>(values["SipTransport"]), 1u);
    EXPECT_EQ(std::get<std::uint32_t>(values["SipRegister"]), 0u);
    // An unset auth name is still written, as an empty string.
    EXPECT_EQ(std::get<std::string>(values["SipAuthName"]), "");

    MemoryLogFile file;
    FixedClock clock;
    DebugLog log(file, clock);
    TSettings loaded;
    // Loading with the same protector unseals the password, so the whole record, password
    // included, compares equal.
    LoadSettings(loaded, registry, log, &protector);
    EXPECT_EQ(loaded, settings);

    // An empty password is an empty value; without a seal the password is neither read nor
    // written.
    settings.Sip.password.clear();
    // An empty password is written as an empty byte vector, not sealed.
    ASSERT_EQ(SaveSettings(settings, registry, &protector), std::nullopt);
    EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(values["SipPassword"]).empty());
    values["SipPassword"] = FakePasswordProtector::Seal("kept");
    // Without a protector the SipPassword value is neither written nor cleared, so the sealed
    // "kept" survives the save.
    ASSERT_EQ(SaveSettings(settings, registry), std::nullopt);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(values["SipPassword"]),
              FakePasswordProtector::Seal("kept"));
    // Without a protector the sealed value is ignored and the password loads empty.
    LoadSettings(loaded, registry, log);
    EXPECT_EQ(loaded.Sip.password, "");
}

TEST(SaveSettings, APasswordThatCannotBeSealedIsNeverWrittenInClear) {
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    FakePasswordProtector protector;
    protector.protectFails = true;
    TSettings settings;
    settings.Sip.password = "secret";
    // When sealing fails the error names SipPassword and the save stops there; the clear text
    // never reaches the registry.
    EXPECT_EQ(SaveSettings(settings, registry, &protector), "Failed to set data for 'SipPassword'");
    EXPECT_FALSE(registry.keys[SettingsKey].contains("SipPassword"));
    EXPECT_EQ(registry.writes.back(), "SipAuthName") << "writing stops at the password";
}

TEST(SaveSettings, StopsAtTheFirstValueThatCannotBeWritten) {
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.failingWrites = {"UseTrayIcon"};
    const auto error = SaveSettings(TSettings{}, registry);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "Failed to set data for 'UseTrayIcon'");
    // Four is the four values before UseTrayIcon. The failing write is not in the list, and
    // nothing after it is attempted.
    EXPECT_EQ(registry.writes.size(), 4u);
}

TEST(SaveSettings, WritesNothingWhenNotOpenOnTheSettingsKey) {
    FakeRegistry registry;
    // A save with no key open is not an error: it returns nullopt and writes nothing.
    EXPECT_EQ(SaveSettings(TSettings{}, registry), std::nullopt);
    EXPECT_TRUE(registry.writes.empty());
}

// When the Run key is absent, adding succeeds yet creates nothing. Once the key exists, the value
// "ZAF Didud" holds the executable path and removing deletes it. A failed write returns a message
// naming the value.
TEST(SetAutoStart, AddsAndRemovesTheRunValueWithoutCreatingTheKey) {
    FakeRegistry registry;
    EXPECT_EQ(SetAutoStart(registry, AutoStartName, true, "C:\\x\\didud.exe"), std::nullopt);
    EXPECT_FALSE(registry.keys.contains(RunKey)) << "the Run key must not be created";

    registry.keys[RunKey] = {};
    EXPECT_EQ(SetAutoStart(registry, AutoStartName, true, "C:\\x\\didud.exe"), std::nullopt);
    EXPECT_EQ(std::get<std::string>(registry.keys[RunKey]["ZAF Didud"]), "C:\\x\\didud.exe");
    EXPECT_TRUE(registry.CurrentPath().empty()) << "the accessor is closed afterwards";

    EXPECT_EQ(SetAutoStart(registry, AutoStartName, false, "C:\\x\\didud.exe"), std::nullopt);
    EXPECT_FALSE(registry.keys[RunKey].contains("ZAF Didud"));

    registry.failingWrites = {"ZAF Didud"};
    EXPECT_EQ(SetAutoStart(registry, AutoStartName, true, "C:\\x\\didud.exe"),
              "Failed to set data for 'ZAF Didud'");
}

// Every blank is dropped, leading and trailing too, and the plus is added even to an empty number.
TEST(DidudNumber, RemovesEveryBlankAndPutsAPlusInFront) {
    EXPECT_EQ(DidudNumber("33 6 12 34 56 78"), "+33612345678");
    EXPECT_EQ(DidudNumber("  336  "), "+336");
    EXPECT_EQ(DidudNumber(""), "+");
}

} // namespace
} // namespace didud::test

namespace didud {
namespace {

// The clear password is wiped where it lived: every byte of its buffer, short or long.
TEST(SipAccountTest, WipingLeavesNoByteOfThePassword) {
    // Three sizes: a short password, a 200-character one that needs a heap buffer, and an empty
    // one. The reserve leaves spare capacity beyond the text, so the check also covers bytes past
    // the end.
    for (const std::string& password : {std::string("pw"), std::string(200, 'p'), std::string()}) {
        std::string text = password;
        text.reserve(text.size() + 8);
        const char* buffer = text.data();
        const std::size_t capacity = text.capacity();
        WipeText(text);
        EXPECT_TRUE(text.empty());
        ASSERT_EQ(text.data(), buffer) << "wiped in place";
        // Reads the whole capacity through the saved pointer; every byte must be zero, not just
        // the first size bytes.
        EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
    }
}

} // namespace
} // namespace didud
