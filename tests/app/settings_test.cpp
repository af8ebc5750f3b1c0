#include "app/debug_log.h"
#include "app/settings.h"
#include "tests/app/fake_log.h"
#include "tests/app/fake_registry.h"

#include <gtest/gtest.h>

namespace didud::test {
namespace {

struct LoadCase {
    const char* name;
    std::map<std::string, RegistryValue> values;
    TSettings expected;
    bool logActive = false;
};

TSettings With(auto change) {
    TSettings s;
    change(s);
    return s;
}

std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

class LoadSettingsTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettingsTest, ReadsEachValueOnItsOwn) {
    const LoadCase& c = GetParam();
    FakeRegistry registry;
    registry.keys[SettingsKey] = c.values;
    ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
    MemoryLogFile file;
    FixedClock clock;
    DebugLog log(file, clock);
    log.LogActive = true;
    TSettings settings = With([](TSettings& s) {
        s.PhoneNumber = "stale";
        s.RingingDuration = 7;
    });

    LoadSettings(settings, registry, log);

    EXPECT_EQ(settings, c.expected);
    EXPECT_EQ(log.LogActive, c.logActive);
}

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
                                   s.StartMinimized = s.StartWithWindows = s.UseTrayIcon = true;
                                   s.DBClickToActivate = s.MinimizeOnDidudOn = s.debugmode = true;
                                   s.UseSilentMode = s.DisableSMAfterCall = false;
                                   s.PhoneNumber = "33 6 12";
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
                      LoadCase{"DebugModeZeroKeepsLogOff", {{"debugmode", 0u}}, TSettings{}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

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

    registry.keys["Software\\morvi"];
    ASSERT_TRUE(registry.OpenKey("Software\\morvi", false)); // open, but on another key
    LoadSettings(settings, registry, log);
    EXPECT_EQ(settings, TSettings{});
}

TEST(RegistryStringFromBytes, StopsAtFirstZeroOrAtTheEnd) {
    const std::uint8_t noZero[] = {'1', '2', '3'};
    const std::uint8_t zeroInside[] = {'1', 0, '3', 0};
    EXPECT_EQ(RegistryStringFromBytes(noZero), "123");
    EXPECT_EQ(RegistryStringFromBytes(zeroInside), "1");
    EXPECT_EQ(RegistryStringFromBytes({}), "");
}

TEST(SaveSettings, WritesTheNineValuesInOrderAndNeverDebugMode) {
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.keys[SettingsKey]["debugmode"] = 1u;
    TSettings settings;
    settings.UseTrayIcon = true;
    settings.PhoneNumber = "33 612";
    settings.RingingDuration = 3000;
    settings.debugmode = false;

    EXPECT_EQ(SaveSettings(settings, registry), std::nullopt);

    const std::vector<std::string> order{
        "StartMinimized",     "StartWithWindows", "UseSilentMode",
        "DisableSMAfterCall", "UseTrayIcon",      "DBClickToActivate",
        "MinimizeOnDidudOn",  "PhoneNumber",      "RingingDuration"};
    EXPECT_EQ(registry.writes, order);
    auto& values = registry.keys[SettingsKey];
    EXPECT_EQ(std::get<std::uint32_t>(values["UseTrayIcon"]), 1u);
    EXPECT_EQ(std::get<std::uint32_t>(values["StartMinimized"]), 0u);
    EXPECT_EQ(std::get<std::uint32_t>(values["UseSilentMode"]), 1u);
    EXPECT_EQ(std::get<std::string>(values["PhoneNumber"]), "33 612");
    EXPECT_EQ(std::get<std::uint32_t>(values["RingingDuration"]), 3000u);
    EXPECT_EQ(std::get<std::uint32_t>(values["debugmode"]), 1u);
}

TEST(SaveSettings, StopsAtTheFirstValueThatCannotBeWritten) {
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.failingWrites = {"UseTrayIcon"};
    const auto error = SaveSettings(TSettings{}, registry);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "Failed to set data for 'UseTrayIcon'");
    EXPECT_EQ(registry.writes.size(), 4u);
}

TEST(SaveSettings, WritesNothingWhenNotOpenOnTheSettingsKey) {
    FakeRegistry registry;
    EXPECT_EQ(SaveSettings(TSettings{}, registry), std::nullopt);
    EXPECT_TRUE(registry.writes.empty());
}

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

TEST(DidudNumber, RemovesEveryBlankAndPutsAPlusInFront) {
    EXPECT_EQ(DidudNumber("33 6 12 34 56 78"), "+33612345678");
    EXPECT_EQ(DidudNumber("  336  "), "+336");
    EXPECT_EQ(DidudNumber(""), "+");
}

} // namespace
} // namespace didud::test
