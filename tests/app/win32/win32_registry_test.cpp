// The registry accessor against the real current-user hive.
#include "app/settings.h"
#include "app/win32/win32_registry.h"
#include "tests/app/fake_log.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace didud::test {
namespace {

constexpr const char* kTestKey = "Software\\morvi\\DidudRegistryTest";

class Win32RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }

    // Stores raw bytes of any type, the way another program or a hand edit could.
    static void Store(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

TEST_F(Win32RegistryTest, OpenWithoutCreateFailsOnAMissingKey) {
    Win32Registry registry;
    EXPECT_FALSE(registry.OpenKey(kTestKey, false));
    EXPECT_EQ(registry.CurrentPath(), "");
    EXPECT_TRUE(registry.OpenKey(kTestKey, true));
    EXPECT_EQ(registry.CurrentPath(), kTestKey);
    registry.CloseKey();
    EXPECT_TRUE(registry.OpenKey(std::string("\\") + kTestKey, false)) << "leading backslash";
}

TEST_F(Win32RegistryTest, WritesAndReadsBackWithTheirTypes) {
    Win32Registry registry;
    ASSERT_TRUE(registry.OpenKey(kTestKey, true));
    EXPECT_TRUE(registry.WriteInteger("n", 5000));
    EXPECT_TRUE(registry.WriteString("s", "33 612"));
    EXPECT_EQ(registry.ReadInteger("n"), 5000u);
    EXPECT_EQ(registry.ReadString("s"), "33 612");
    EXPECT_EQ(registry.ReadString("n"), std::nullopt) << "wrong type counts as missing";
    EXPECT_EQ(registry.ReadInteger("s"), std::nullopt);
    EXPECT_EQ(registry.ReadInteger("missing"), std::nullopt);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    char data[32] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "s", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 7u) << "stored with its terminating zero";

    EXPECT_TRUE(registry.DeleteValue("s"));
    EXPECT_FALSE(registry.DeleteValue("s"));
}

TEST_F(Win32RegistryTest, StringsAreReadSafelyWhateverTheirShape) {
    const std::string longText(5000, '7');
    Store("long", REG_SZ, longText.c_str(), static_cast<DWORD>(longText.size() + 1));
    Store("unterminated", REG_SZ, "12345", 5);
    Store("embedded", REG_SZ, "336\0" "999", 8);
    Store("expand", REG_EXPAND_SZ, "%PATH%", 7);
    Store("binary", REG_BINARY, "1", 1);
    const DWORD qword[2] = {1, 0};
    Store("qword", REG_QWORD, qword, 8);

    Win32Registry registry;
    ASSERT_TRUE(registry.OpenKey(kTestKey, false));
    EXPECT_EQ(registry.ReadString("long"), longText);
    EXPECT_EQ(registry.ReadString("unterminated"), "12345");
    EXPECT_EQ(registry.ReadString("embedded"), "336");
    EXPECT_EQ(registry.ReadString("expand"), "%PATH%") << "taken literally";
    EXPECT_EQ(registry.ReadString("binary"), std::nullopt);
    EXPECT_EQ(registry.ReadInteger("qword"), std::nullopt);
}

TEST_F(Win32RegistryTest, SettingsRoundTripThroughTheRealRegistry) {
    // The test prefix's own settings key: left as a fresh start finds it, with no key at all.
    RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKey);
    struct RemoveSettingsKey {
        ~RemoveSettingsKey() { RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKey); }
    } removeAfterwards;
    Win32Registry registry;
    ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
    TSettings saved;
    saved.UseTrayIcon = true;
    saved.PhoneNumber = "33 6 12";
    saved.RingingDuration = 7000;
    ASSERT_EQ(SaveSettings(saved, registry), std::nullopt);

    MemoryLogFile file;
    FixedClock clock;
    DebugLog log(file, clock);
    TSettings loaded;
    LoadSettings(loaded, registry, log);
    EXPECT_EQ(loaded, saved);
}

} // namespace
} // namespace didud::test
