// The registry accessor against the real current-user hive.
#include "app/settings.h"
#include "app/win32/dpapi_password_protector.h"
#include "app/win32/win32_registry.h"
#include "tests/app/fake_log.h"
#include "tools/drive/drive.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

namespace didud::test {
namespace {

// Every test here works under this current-user subkey. The two settings tests also use
// SettingsKey, and they empty it themselves.
constexpr const char* kTestKey = "Software\\morvi\\DidudRegistryTest";

class Win32RegistryTest : public ::testing::Test {
protected:
    // Deleting the tree both before and after each test means every test starts with no key, even
    // after a crashed run, and leaves none behind. The delete's result is ignored because the key
    // is usually absent.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }

    // Stores raw bytes of any type, the way another program or a hand edit could.
    static void Store(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        // Goes through the raw API with write access only, so the stored bytes and type are
        // exactly what the caller passes, including shapes the accessor never writes.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The size is taken as given, so the caller decides whether a terminating zero is part of
        // the value.
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

// A read-only open of an absent key fails and leaves CurrentPath empty. Opening with create then
// succeeds and records the path as given.
TEST_F(Win32RegistryTest, OpenWithoutCreateFailsOnAMissingKey) {
    Win32Registry registry;
    EXPECT_FALSE(registry.OpenKey(kTestKey, false));
    EXPECT_EQ(registry.CurrentPath(), "");
    EXPECT_TRUE(registry.OpenKey(kTestKey, true));
    EXPECT_EQ(registry.CurrentPath(), kTestKey);
    registry.CloseKey();
    // The key exists by now, so this checks only that a leading backslash is accepted.
    EXPECT_TRUE(registry.OpenKey(std::string("\\") + kTestKey, false)) << "leading backslash";
}

TEST_F(Win32RegistryTest, WritesAndReadsBackWithTheirTypes) {
    Win32Registry registry;
    ASSERT_TRUE(registry.OpenKey(kTestKey, true));
    EXPECT_TRUE(registry.WriteInteger("n", 5000));
    EXPECT_TRUE(registry.WriteString("s", "33 612"));
    EXPECT_EQ(registry.ReadInteger("n"), 5000u);
    EXPECT_EQ(registry.ReadString("s"), "33 612");
    // Reading through the wrong accessor gives nullopt, the same as a missing value.
    EXPECT_EQ(registry.ReadString("n"), std::nullopt) << "wrong type counts as missing";
    EXPECT_EQ(registry.ReadInteger("s"), std::nullopt);
    EXPECT_EQ(registry.ReadInteger("missing"), std::nullopt);

    // Reads back through the raw API to check the stored form, not just what the accessor reports.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    char data[32] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "s", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // "33 612" has six characters, so a size of 7 shows that the terminating zero was written as
    // part of the REG_SZ value.
    EXPECT_EQ(size, 7u) << "stored with its terminating zero";

    // The first delete removes the value; the second finds nothing and reports false.
    EXPECT_TRUE(registry.DeleteValue("s"));
    EXPECT_FALSE(registry.DeleteValue("s"));
}

TEST_F(Win32RegistryTest, StringsAreReadSafelyWhateverTheirShape) {
    const std::string longText(5000, '7');
    // 5000 characters plus the zero, so the read must size its buffer to the value.
    Store("long", REG_SZ, longText.c_str(), static_cast<DWORD>(longText.size() + 1));
    // Five bytes with no terminating zero: the read must stop at the stored size and give "12345".
    Store("unterminated", REG_SZ, "12345", 5);
    // Eight bytes, "336", a zero, "999" and a zero: the string ends at the first zero, so the read
    // gives "336".
    Store("embedded", REG_SZ,
          "336\0"
          "999",
          8);
    // REG_EXPAND_SZ is read as a string, and %PATH% is returned without being expanded.
    Store("expand", REG_EXPAND_SZ, "%PATH%", 7);
    // A one-byte REG_BINARY value is not read as a string, even though its byte is a digit.
    Store("binary", REG_BINARY, "1", 1);
    // Two DWORDs make an 8-byte REG_QWORD. ReadInteger gives nullopt for it: a 64-bit value is not
    // read as an integer.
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

TEST_F(Win32RegistryTest, BinaryValuesKeepTheirBytesAndTheirType) {
    Win32Registry registry;
    ASSERT_TRUE(registry.OpenKey(kTestKey, true));
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte is i·7 cut to eight bits (i = 37 gives 259, stored as 3), so a shifted or
        // truncated read shows up.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_TRUE(registry.WriteBinary("blob", bytes));
    // An empty value reads back as an empty vector, which is distinct from the nullopt of a
    // missing one.
    EXPECT_TRUE(registry.WriteBinary("empty", {}));
    EXPECT_TRUE(registry.WriteString("text", "abc"));
    EXPECT_EQ(registry.ReadBinary("blob"), bytes);
    EXPECT_EQ(registry.ReadBinary("empty"), std::vector<std::uint8_t>{});
    EXPECT_EQ(registry.ReadBinary("text"), std::nullopt) << "wrong type counts as missing";
    EXPECT_EQ(registry.ReadString("blob"), std::nullopt);
    EXPECT_EQ(registry.ReadBinary("missing"), std::nullopt);
}

TEST_F(Win32RegistryTest, ThePasswordIsSealedForTheUserAndNeverStoredInClear) {
    Win32Registry registry;
    ASSERT_TRUE(registry.OpenKey(kTestKey, true));
    const DpapiPasswordProtector protector;
    // Split into two literals because "\xa9c" would make c part of the hex escape.
    const std::string password = "Tr\xc3\xa8s s\xc3\xa9"
                                 "cret 42";
    const auto sealed = protector.Protect(password);
    ASSERT_TRUE(sealed.has_value());
    // std::search returns the end only when the clear password never appears as a run of bytes
    // inside the sealed blob.
    EXPECT_EQ(std::search(sealed->begin(), sealed->end(), password.begin(), password.end()),
              sealed->end())
        << "the clear bytes must not show in the sealed value";
    EXPECT_EQ(protector.Unprotect(*sealed), password);
    std::vector<std::uint8_t> damaged = *sealed;
    // XOR with 0x55 flips four bits of the middle byte; the damaged seal must refuse to open.
    damaged[damaged.size() / 2] ^= 0x55;
    EXPECT_EQ(protector.Unprotect(damaged), std::nullopt);
    EXPECT_EQ(protector.Unprotect(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
}

TEST_F(Win32RegistryTest, APasswordWrittenByRegAddFromAnotherProgramIsRead) {
    // Uses the program's real settings key, so it is emptied first. The guard's destructor empties
    // it again on every exit, a failed ASSERT included.
    RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKey);
    struct RemoveSettingsKey {
        ~RemoveSettingsKey() { RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKey); }
    } removeAfterwards;

    // Another program of the same user seals the password; `reg add` stores it and the rest.
    auto seal = drive::ChildProcess::Start(drive::BesideThisProgram("seal_password.exe"),
                                           "\"hand made 7\"");
    ASSERT_NE(seal, nullptr);
    // The printed line may reach us a little after the helper has ended.
    std::string hex;
    // Any line longer than 40 characters is taken as the helper's hex output. WaitUntil's result
    // is not checked; the ASSERT after it prints the helper's output if no such line came.
    drive::WaitUntil(
        [&] {
            for (const auto& line : seal->Lines()) {
                if (line.text.size() > 40) {
                    hex = line.text;
                }
            }
            return !hex.empty();
        },
        30000);
    ASSERT_GT(hex.size(), 40u) << seal->Output();
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    // reg.exe is started by its full path in the system directory rather than looked up on the
    // search path.
    const std::string reg = std::string(system) + "\\reg.exe";
    const std::string key = std::string("HKCU\\") + SettingsKey;
    // The hex line goes straight to /d of a REG_BINARY value. The DWORDs 1 for PhoneLine and
    // SipTransport load as Sip and Tcp, as the checks below show.
    const std::vector<std::string> adds{
        "add \"" + key + "\" /v SipPassword /t REG_BINARY /d " + hex + " /f",
        "add \"" + key + "\" /v PhoneLine /t REG_DWORD /d 1 /f",
        "add \"" + key + "\" /v SipServer /t REG_SZ /d 127.0.0.1:5070 /f",
        "add \"" + key + "\" /v SipUser /t REG_SZ /d alice /f",
        "add \"" + key + "\" /v SipTransport /t REG_DWORD /d 1 /f",
        "add \"" + key + "\" /v SipRegister /t REG_DWORD /d 0 /f",
    };
    for (const std::string& args : adds) {
        auto add = drive::ChildProcess::Start(reg, args);
        ASSERT_NE(add, nullptr) << args;
        DWORD code = 1;
        // The exit code starts at 1, so a code that is never filled in does not count as success.
        ASSERT_TRUE(add->WaitForExit(30000, &code)) << args;
        ASSERT_EQ(code, 0u) << args << "\n" << add->Output();
    }

    Win32Registry registry;
    ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
    MemoryLogFile file;
    FixedClock clock;
    DebugLog log(file, clock);
    const DpapiPasswordProtector protector;
    TSettings loaded;
    // The protector lets LoadSettings open SipPassword; the log writes to memory with a fixed
    // clock.
    LoadSettings(loaded, registry, log, &protector);
    EXPECT_EQ(loaded.PhoneLine, PhoneLineKind::Sip);
    EXPECT_EQ(loaded.Sip.server, "127.0.0.1:5070");
    EXPECT_EQ(loaded.Sip.user, "alice");
    // No AuthName was added, so it loads empty.
    EXPECT_TRUE(loaded.Sip.authName.empty());
    // Compared with == inside EXPECT_TRUE, so a failure prints only the message and not the
    // password.
    EXPECT_TRUE(loaded.Sip.password == "hand made 7") << "the sealed password did not open";
    EXPECT_EQ(loaded.Sip.transport, didud::SipTransport::Tcp);
    EXPECT_FALSE(loaded.Sip.registerWithServer);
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
    saved.PhoneLine = PhoneLineKind::Sip;
    saved.Sip.server = "[::1]:5062";
    saved.Sip.user = "bob";
    saved.Sip.authName = "bob-auth";
    saved.Sip.password = "p\xc3\xa4ss";
    saved.Sip.transport = didud::SipTransport::Tcp;
    const DpapiPasswordProtector protector;
    // SaveSettings returns nullopt when everything was written.
    ASSERT_EQ(SaveSettings(saved, registry, &protector), std::nullopt);
    // ReadBinary refuses other types, so this shows the password was stored as bytes. Those bytes
    // must open to the same text.
    const auto stored = registry.ReadBinary("SipPassword");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(protector.Unprotect(*stored), saved.Sip.password);

    MemoryLogFile file;
    FixedClock clock;
    DebugLog log(file, clock);
    TSettings loaded;
    LoadSettings(loaded, registry, log, &protector);
    // Whole-struct equality covers every field set above, along with the defaults of those left
    // alone.
    EXPECT_TRUE(loaded == saved);
}

} // namespace
} // namespace didud::test
