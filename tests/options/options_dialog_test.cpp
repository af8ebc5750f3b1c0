// The options dialog driven through its controls, as a user would, against the real registry
// of the test prefix.
#include "app/options_form.h"
#include "app/win32/options/options_dialog.h"
#include "app/win32/options/phone_line_dialog.h"
#include "resources/resource_ids.h"
#include "app/win32/win32_registry.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace didud {
namespace {

// Id of the timer that drives the dialogs; Run and RunLine set it on the owner window before the
// modal call and kill it once the call returns.
constexpr UINT_PTR kDriverTimer = 5;

// The owner window runs the test's steps from a timer while the dialog's modal loop runs.
struct Driver {
    // Called on each tick once the dialog is visible, from inside the dialog's modal loop;
    // returning false runs it again on the next tick, 30 ms later.
    std::function<bool(HWND dialog)> step; // true when done
    // Counts every tick, whether or not the dialog was found; OwnerProc gives up once it passes
    // 500, which is about 15 seconds at the 30 ms interval.
    int steps = 0;
    // FindWindowA looks for a top-level window with the dialog class "#32770" and this caption;
    // RunLine switches it to "Phone line".
    const char* caption = "Options"; // of the dialog driven
};

// Reads the Driver through GWLP_USERDATA, which SetUp points at the fixture's driver; every other
// message goes to DefWindowProcA.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kDriverTimer) {
        auto* driver = reinterpret_cast<Driver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        HWND dialog = driver != nullptr ? FindWindowA("#32770", driver->caption) : nullptr;
        // Steps wait until the dialog is visible, so it has finished setting up its controls
        // before they are read.
        if (driver != nullptr && dialog != nullptr && IsWindowVisible(dialog)) {
            ++driver->steps;
            if (driver->step(dialog)) {
                KillTimer(window, kDriverTimer);
            }
        } else if (driver != nullptr && ++driver->steps > 500) {
            KillTimer(window, kDriverTimer); // never showed: give up
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The raw type and bytes of one registry value, as RegEnumValueA returned them.
struct RegValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    DWORD AsDword() const {
        // Only 4-byte data is read as a DWORD; any other size gives 0xFFFFFFFF, which matches none
        // of the expected values (0, 1, 4000), so a wrong size fails the comparison.
        return data.size() == 4 ? *reinterpret_cast<const DWORD*>(data.data()) : 0xFFFFFFFF;
    }
    std::string AsString() const {
        std::string s(data.begin(), data.end());
        // REG_SZ data usually carries its terminating null, so the text is cut at the first '\0':
        // the 9 bytes "33 38 21\0" give "33 38 21". With no null, find returns npos and the whole
        // text is kept.
        return s.substr(0, s.find('\0'));
    }
};

// A missing key gives an empty map rather than a failure.
std::map<std::string, RegValue> ReadAllValues(const char* key) {
    std::map<std::string, RegValue> values;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return values;
    }
    UniqueRegistryKey owner(opened);
    // Enumerates by index until RegEnumValueA fails; besides the normal end of the list, a name
    // over 255 characters or data over 1024 bytes also stops the loop, leaving later values out of
    // the map.
    for (DWORD index = 0;; ++index) {
        char name[256];
        // In/out: the buffer size going in, and the name's length without its null coming out;
        // that length is used to build the key at 341.
        DWORD nameLength = sizeof name;
        BYTE data[1024];
        DWORD dataLength = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(opened, index, name, &nameLength, nullptr, &type, data, &dataLength) !=
            ERROR_SUCCESS) {
            break;
        }
        values[std::string(name, nameLength)] = {type, std::vector<BYTE>(data, data + dataLength)};
    }
    return values;
}

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tree is deleted before and after each test, so a test sees only what SetUp and the
        // dialog wrote.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\morvi\\VAREdazo");
        ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
        // Both tests that read the registry check this value: OK must leave it at 1, and after
        // Cancel it must be the only value.
        ASSERT_TRUE(registry.WriteInteger("debugmode", 1)); // set by hand, never written

        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &OwnerProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "DidudOptionsTestOwner";
        // The result is not checked; from the second test on, registration fails because the class
        // is already registered in the process, and CreateWindowExA still finds it.
        RegisterClassExA(&wc);
        owner.reset(CreateWindowExA(0, "DidudOptionsTestOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0,
                                    100, 100, nullptr, nullptr, GetModuleHandleA(nullptr),
                                    nullptr));
        ASSERT_TRUE(owner);
        SetWindowLongPtrA(owner.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&driver));
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\morvi\\VAREdazo"); }

    // The timer is set before the call because ShowOptionsDialog returns only after the dialog
    // closes, so the steps can run only from within its modal loop. The result is what the dialog
    // returned: true after OK, false after Cancel.
    bool Run(std::function<bool(HWND)> step) {
        driver.step = std::move(step);
        SetTimer(owner.get(), kDriverTimer, 30, nullptr);
        const bool ok = ShowOptionsDialog(owner.get(), settings, registry, nullptr);
        KillTimer(owner.get(), kDriverTimer);
        return ok;
    }

    Win32Registry registry;
    TSettings settings;
    UniqueWindow owner;
    Driver driver;
};

std::string ItemText(HWND dialog, int id) {
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

TEST_F(OptionsDialogTest, OkWritesEveryValueWithItsTypeAndLeavesDebugmodeAlone) {
    // The track bar holds whole seconds: 2500 ms shows as position 2 and "2 second(s)". Two steps
    // to the right give position 4, which is saved as 4000.
    settings.RingingDuration = 2500;
    settings.PhoneNumber = "+33"; // unusable: OK starts disabled
    bool sawInitialState = false;
    const bool ok = Run([&](HWND dialog) {
        // What the dialog showed when it opened.
        EXPECT_EQ(ItemText(dialog, IDC_OPT_SECONDS_LABEL), "2 second(s)");
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_OPT_SECONDS, TBM_GETPOS, 0, 0), 2);
        EXPECT_EQ(ItemText(dialog, IDC_OPT_PHONE), "+33");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_OPT_ERROR)));
        EXPECT_TRUE(IsDlgButtonChecked(dialog, IDC_OPT_SILENT_MODE));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_OPT_DC_ACTIVATE)));
        sawInitialState = true;

        // The user types a number with blanks, moves the track bar two steps right and
        // changes switches.
        SetDlgItemTextA(dialog, IDC_OPT_PHONE, "33 38 21");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_OPT_ERROR)));
        HWND bar = GetDlgItem(dialog, IDC_OPT_SECONDS);
        for (int i = 0; i < 2; ++i) {
            // The track bar moves one line per VK_RIGHT and tells its parent through WM_HSCROLL,
            // which updates the label checked at 412.
            SendMessageA(bar, WM_KEYDOWN, VK_RIGHT, 0);
            SendMessageA(bar, WM_KEYUP, VK_RIGHT, 0);
        }
        EXPECT_EQ(ItemText(dialog, IDC_OPT_SECONDS_LABEL), "4 second(s)");
        SendDlgItemMessageA(dialog, IDC_OPT_SILENT_MODE, BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_OPT_DISABLE_SM)));
        SendDlgItemMessageA(dialog, IDC_OPT_USE_ICON, BM_CLICK, 0, 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_OPT_DC_ACTIVATE)));
        SendDlgItemMessageA(dialog, IDC_OPT_DC_ACTIVATE, BM_CLICK, 0, 0);
        SendDlgItemMessageA(dialog, IDC_OPT_AUTORUN, BM_CLICK, 0, 0);
        // Clicking OK here ends the dialog; returning true stops the timer.
        SendDlgItemMessageA(dialog, IDOK, BM_CLICK, 0, 0);
        return true;
    });
    ASSERT_TRUE(sawInitialState);
    EXPECT_TRUE(ok);

    EXPECT_EQ(settings.PhoneNumber, "33 38 21");
    EXPECT_EQ(settings.RingingDuration, 4000);
    EXPECT_FALSE(settings.UseSilentMode);
    EXPECT_TRUE(settings.UseTrayIcon);
    EXPECT_TRUE(settings.DBClickToActivate);
    EXPECT_TRUE(settings.StartWithWindows);

    const auto values = ReadAllValues(SettingsKey);
    // All twelve values must be stored as REG_DWORD; debugmode is still the 1 that SetUp wrote.
    const std::map<std::string, DWORD> dwords = {
        {"StartMinimized", 0},     {"StartWithWindows", 1},   {"UseSilentMode", 0},
        {"DisableSMAfterCall", 1}, {"UseTrayIcon", 1},        {"DBClickToActivate", 1},
        {"MinimizeOnDidudOn", 0},  {"RingingDuration", 4000}, {"debugmode", 1},
        {"PhoneLine", 0},          {"SipTransport", 0},       {"SipRegister", 1}};
    for (const auto& [name, expected] : dwords) {
        ASSERT_TRUE(values.contains(name)) << name;
        EXPECT_EQ(values.at(name).type, static_cast<DWORD>(REG_DWORD)) << name;
        EXPECT_EQ(values.at(name).AsDword(), expected) << name;
    }
    ASSERT_TRUE(values.contains("PhoneNumber"));
    EXPECT_EQ(values.at("PhoneNumber").type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(values.at("PhoneNumber").AsString(), "33 38 21");
    // The account's texts, empty; no password sealer here, so no password value.
    for (const char* text : {"SipServer", "SipUser", "SipAuthName", "SipDialTarget", "SipTlsPin"}) {
        ASSERT_TRUE(values.contains(text)) << text;
        EXPECT_EQ(values.at(text).type, static_cast<DWORD>(REG_SZ)) << text;
    }
    // The six extra values are PhoneNumber and the five account texts, so the count also proves
    // that no other value was written.
    EXPECT_EQ(values.size(), dwords.size() + 6);
}

// The edits are made and then cancelled; afterwards both the settings and the registry must look
// as they did before.
TEST_F(OptionsDialogTest, CancelWritesNothing) {
    settings.PhoneNumber = "123";
    const TSettings before = settings;
    const bool ok = Run([&](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_OPT_PHONE, "456");
        SendDlgItemMessageA(dialog, IDC_OPT_USE_ICON, BM_CLICK, 0, 0);
        SendDlgItemMessageA(dialog, IDCANCEL, BM_CLICK, 0, 0);
        return true;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(settings, before);
    const auto values = ReadAllValues(SettingsKey);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values.contains("debugmode"));
}

TEST_F(OptionsDialogTest, HasItsCaptionAndClientSize) {
    RECT client{};
    Run([&](HWND dialog) {
        char caption[64] = {};
        GetWindowTextA(dialog, caption, sizeof caption);
        EXPECT_STREQ(caption, "Options");
        GetClientRect(dialog, &client);
        // Ending the dialog directly makes Run return false, which this test ignores.
        EndDialog(dialog, IDCANCEL);
        return true;
    });
    EXPECT_EQ(client.right, 499); // the test prefix runs at 96 DPI
    EXPECT_EQ(client.bottom, 268);
}

} // namespace
} // namespace didud

namespace didud {
namespace {

// A wide read, so the password's non-ASCII letters are compared without an ANSI code-page
// conversion.
std::wstring ItemTextW(HWND dialog, int id) {
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

bool Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void Click(HWND dialog, int id) {
    // Sends the click straight to the control's window, like SendDlgItemMessageA does in the
    // options tests.
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// Reuses the fixture's owner window, registry cleanup and driver, but drives the "Phone line"
// dialog instead.
class PhoneLineDialogTest : public OptionsDialogTest {
protected:
    bool RunLine(std::function<void(HWND)> steps) {
        driver.caption = "Phone line";
        // Wraps the steps so they run once, on the first tick that finds the dialog.
        driver.step = [steps = std::move(steps)](HWND dialog) {
            steps(dialog);
            return true;
        };
        SetTimer(owner.get(), kDriverTimer, 30, nullptr);
        const bool ok = ShowPhoneLineDialog(owner.get(), settings, "+33612", 3000);
        KillTimer(owner.get(), kDriverTimer);
        return ok;
    }
};

// The "Phone line" dialog worked through its controls: the radio buttons, the account's boxes
// enabled with the SIP line only, the refusals in words, the number to call, and the password
// as UTF-8.
TEST_F(PhoneLineDialogTest, ItsControlsEditTheAccount) {
    // Set just before OK, so the assertion after the run shows that every step was reached.
    bool sawAll = false;
    const bool ok = RunLine([&](HWND dialog) {
        EXPECT_TRUE(Checked(dialog, IDC_PL_SKYPE));
        EXPECT_FALSE(Checked(dialog, IDC_PL_SIP));
        EXPECT_FALSE(Enabled(dialog, IDC_PL_SERVER)) << "the account is for the SIP line only";
        EXPECT_FALSE(Enabled(dialog, IDC_PL_DIAL_TARGET));
        EXPECT_TRUE(Enabled(dialog, IDOK));
        EXPECT_FALSE(Enabled(dialog, IDC_PL_TEST));

        Click(dialog, IDC_PL_SIP);
        EXPECT_TRUE(Checked(dialog, IDC_PL_SIP));
        EXPECT_FALSE(Checked(dialog, IDC_PL_SKYPE));
        EXPECT_TRUE(Enabled(dialog, IDC_PL_SERVER));
        EXPECT_EQ(ItemText(dialog, IDC_PL_ERROR), "Enter the server: a host name or address");
        // Selecting SIP with no server gives the refusal text and disables OK.
        EXPECT_FALSE(Enabled(dialog, IDOK));

        SetDlgItemTextA(dialog, IDC_PL_SERVER, "127.0.0.1:5070");
        SetDlgItemTextA(dialog, IDC_PL_USER, " alice");
        EXPECT_EQ(ItemText(dialog, IDC_PL_ERROR), "The user name starts or ends with a blank");
        EXPECT_FALSE(Enabled(dialog, IDOK));
        SetDlgItemTextA(dialog, IDC_PL_USER, "alice@example.com");
        EXPECT_TRUE(Enabled(dialog, IDOK));
        EXPECT_TRUE(Enabled(dialog, IDC_PL_TEST));
        // Written as wide text so the non-ASCII letters reach the dialog intact; 575 expects them
        // stored as UTF-8: ä as C3 A4, ö as C3 B6.
        SetDlgItemTextW(dialog, IDC_PL_PASSWORD, L"p\u00e4ssw\u00f6rd");
        EXPECT_TRUE(Enabled(dialog, IDC_PL_DIAL_TARGET));
        // A "tel:" prefix is refused, while the bare "**9" is accepted.
        SetDlgItemTextA(dialog, IDC_PL_DIAL_TARGET, "tel:**9");
        EXPECT_EQ(ItemText(dialog, IDC_PL_ERROR), "Call a number, user@host or a sip: address");
        EXPECT_FALSE(Enabled(dialog, IDOK));
        SetDlgItemTextA(dialog, IDC_PL_DIAL_TARGET, "**9");
        EXPECT_TRUE(Enabled(dialog, IDOK));

        Click(dialog, IDC_PL_TLS);
        EXPECT_TRUE(Checked(dialog, IDC_PL_TLS));
        EXPECT_FALSE(Checked(dialog, IDC_PL_UDP));
        EXPECT_FALSE(Enabled(dialog, IDC_PL_TRUST)) << "no certificate refused yet";
        Click(dialog, IDC_PL_TCP);
        EXPECT_TRUE(Checked(dialog, IDC_PL_TCP));
        EXPECT_FALSE(Checked(dialog, IDC_PL_TLS));
        EXPECT_FALSE(Checked(dialog, IDC_PL_UDP));
        // Switches registration off; the options test sees it on by default (SipRegister 1), and
        // 577 expects false.
        Click(dialog, IDC_PL_REGISTER);
        sawAll = true;
        Click(dialog, IDOK);
    });
    ASSERT_TRUE(sawAll) << "the dialog never showed";
    EXPECT_TRUE(ok);
    EXPECT_EQ(settings.PhoneLine, PhoneLineKind::Sip);
    EXPECT_EQ(settings.Sip.server, "127.0.0.1:5070");
    EXPECT_EQ(settings.Sip.user, "alice@example.com");
    EXPECT_EQ(settings.Sip.password, "p\xc3\xa4ssw\xc3\xb6rd");
    EXPECT_EQ(settings.Sip.transport, didud::SipTransport::Tcp);
    EXPECT_FALSE(settings.Sip.registerWithServer);
    EXPECT_EQ(settings.Sip.dialTarget, "**9");

    // Shown again: the password comes back as the same text; Cancel changes nothing.
    std::wstring password;
    std::string dialTarget;
    // A second run on the same settings: the server box is emptied and then cancelled, so the
    // return is false and the stored server stays as it was.
    EXPECT_FALSE(RunLine([&](HWND dialog) {
        password = ItemTextW(dialog, IDC_PL_PASSWORD);
        dialTarget = ItemText(dialog, IDC_PL_DIAL_TARGET);
        EXPECT_TRUE(Checked(dialog, IDC_PL_SIP));
        EXPECT_TRUE(Checked(dialog, IDC_PL_TCP));
        SetDlgItemTextA(dialog, IDC_PL_SERVER, "");
        Click(dialog, IDCANCEL);
    }));
    EXPECT_EQ(password, L"p\u00e4ssw\u00f6rd");
    EXPECT_EQ(dialTarget, "**9");
    EXPECT_EQ(settings.Sip.server, "127.0.0.1:5070");
}

} // namespace
} // namespace didud
