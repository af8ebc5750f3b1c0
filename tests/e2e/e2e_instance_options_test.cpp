// One copy at a time, and the options dialog worked through its controls from outside: the
// registry values it writes and the autostart entry.

#include "tests/e2e/e2e_kit.h"

#include <commctrl.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace didud::e2e {
namespace {

// The window found by this class and title is the one that turns iconic when the main window is
// minimised and back again when it is restored; the title keeps its trailing space.
constexpr const char* kApplicationClass = "TDidudApplication";
constexpr const char* kApplicationTitle = "ZAF Didud ";
// The exact name a copy's one-instance object is looked up under; the event test below takes this
// name first.
constexpr const char* kInstanceMutexName = "ZAF Didud varedazo.OneInstance.Default";

using UniqueEvent = UniqueKernelHandle;

// Returns a lower-case copy; each char goes through unsigned char so bytes above 127 never reach
// tolower as negative values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Each test gets a scratch folder holding the program and a clean registry in which only
// PhoneNumber is stored before any copy starts.
class DidudTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = drive::ScratchDir::WithProgram("didud-e2e-instance");
        ASSERT_NE(dir_, nullptr);
        // With the debugmode that OptionsTest adds, this makes the two values CancelWritesNothing
        // counts.
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
    }

    // Starts a copy and waits for its main window.
    std::unique_ptr<DidudRun> Start(HWND* mainWindow) {
        // EXPECT rather than ASSERT, since ASSERT only works in functions returning void; callers
        // check *mainWindow themselves, and a failed start still returns the run so it is cleaned
        // up.
        auto run = std::make_unique<DidudRun>(*dir_);
        EXPECT_TRUE(run->Started());
        *mainWindow = run->Started() ? run->WaitForMainWindow() : nullptr;
        EXPECT_NE(*mainWindow, nullptr);
        return run;
    }

    // The program's message loop runs: the "About" button opens its dialog, OK closes it.
    static void ExpectWorking(DidudRun& run, HWND mainWindow) {
        // Posted, not sent, so the test is not held while the modal dialog the click opens runs.
        ASSERT_TRUE(drive::PostClick(mainWindow, IDC_MAIN_ABOUT));
        const HWND about = run.WaitForDialog("About ZAF Didud");
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(drive::ClickButton(about, IDOK));
        // The dialog going away proves the program handled the OK click through its own loop.
        EXPECT_TRUE(drive::WaitUntil([&] { return !IsWindow(about); }, ReplyTimeoutMs));
    }

    drive::CleanRegistry registry_;
    std::unique_ptr<drive::ScratchDir> dir_;
};

using SingleInstanceTest = DidudTest;

TEST_F(SingleInstanceTest, ASecondCopyEndsAndBringsTheFirstBack) {
    HWND firstMain = nullptr;
    auto first = Start(&firstMain);
    ASSERT_NE(firstMain, nullptr);
    // Looked up by the first copy's process id, so a second copy's windows are never picked up.
    const HWND application =
        drive::FindProcessWindow(first->Pid(), kApplicationClass, kApplicationTitle);
    ASSERT_NE(application, nullptr);
    // Minimised, the way a second start finds it most often.
    DWORD_PTR unused = 0;
    // A timeout and SMTO_ABORTIFHUNG keep a hung program from hanging the test; the reply is
    // ignored and IsIconic is checked instead.
    SendMessageTimeoutA(firstMain, WM_SYSCOMMAND, SC_MINIMIZE, 0, SMTO_ABORTIFHUNG, 5000, &unused);
    ASSERT_TRUE(drive::WaitUntil([&] { return IsIconic(application) != 0; }, ReplyTimeoutMs));

    // Started in the same folder with the same settings, so it differs from the first copy only in
    // coming second.
    DidudRun second(*dir_);
    ASSERT_TRUE(second.Started());
    // Starts at 1 so that an exit code never filled in cannot pass as 0.
    DWORD code = 1;
    EXPECT_TRUE(second.Process().WaitForExit(StartTimeoutMs, &code));
    EXPECT_EQ(code, 0U);

    EXPECT_FALSE(first->Process().Exited());
    EXPECT_TRUE(drive::WaitUntil([&] { return IsIconic(application) == 0; }, ReplyTimeoutMs))
        << "the first copy is restored";
    EXPECT_TRUE(IsWindowVisible(firstMain));
    ExpectWorking(*first, firstMain);
}

// A UDP port on 127.0.0.1 standing in for a registrar: it answers nothing and tells from which
// ports requests came.
class LoopbackRegistrar {
public:
    // Binds to port 0 so the system picks a free port, which getsockname then reads back; if any
    // step fails, Ready() is false and the test stops.
    LoopbackRegistrar() {
        WSADATA data;
        // Recorded so that WSACleanup is called only for a successful WSAStartup.
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // In-out for getsockname: the buffer size going in, the written size coming out.
        int length = sizeof address;
        // Non-blocking, so Drain returns as soon as nothing is left to read rather than waiting.
        u_long nonBlocking = 1;
        bound_ = socket_ != INVALID_SOCKET &&
                 bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                 ioctlsocket(socket_, FIONBIO, &nonBlocking) == 0;
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackRegistrar() {
        if (socket_ != INVALID_SOCKET) {
            closesocket(socket_);
        }
        if (started_) {
            WSACleanup();
        }
    }
    // Copies would close the same socket and call WSACleanup twice.
    LoopbackRegistrar(const LoopbackRegistrar&) = delete;
    LoopbackRegistrar& operator=(const LoopbackRegistrar&) = delete;

    bool Ready() const { return bound_; }
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    // Reads what has come; the source ports of the REGISTER requests among it.
    void Drain() {
        char buffer[4096];
        sockaddr_in from{};
        int length = sizeof from;
        int got = 0;
        // Ends on the first error, which includes the would-block error once the queue is empty.
        while ((got = recvfrom(socket_, buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&from), &length)) > 0) {
            // rfind from position 0 is a prefix test: only datagrams starting with "REGISTER "
            // count.
            if (std::string(buffer, static_cast<std::size_t>(got)).rfind("REGISTER ", 0) == 0) {
                registerPorts_.push_back(ntohs(from.sin_port));
            }
            // recvfrom overwrites the length, so it is reset before the next read.
            length = sizeof from;
        }
    }
    const std::vector<unsigned>& RegisterPorts() const { return registerPorts_; }

private:
    bool started_ = false;
    bool bound_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    unsigned port_ = 0;
    std::vector<unsigned> registerPorts_;
};

// A registrar that keeps one binding per account would lose the first copy's binding to a second
// copy's REGISTER: a second copy never starts a line.
TEST_F(SingleInstanceTest, ASecondCopyStartsNoSipLine) {
    LoopbackRegistrar registrar;
    ASSERT_TRUE(registrar.Ready());
    ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
    ASSERT_TRUE(drive::SetSetting("SipServer", registrar.Server()));
    ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
    ASSERT_TRUE(drive::SetSetting("SipRegister", DWORD{1}));
    HWND firstMain = nullptr;
    auto first = Start(&firstMain);
    ASSERT_NE(firstMain, nullptr);
    // Drains on every poll of the wait, so requests are collected as they arrive.
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            registrar.Drain();
            return !registrar.RegisterPorts().empty();
        },
        StartTimeoutMs))
        << "the first copy registers";
    // The source port of the first copy's line; any REGISTER from another port would come from a
    // second line.
    const unsigned firstPort = registrar.RegisterPorts().front();

    DidudRun second(*dir_);
    ASSERT_TRUE(second.Started());
    DWORD code = 1;
    ASSERT_TRUE(second.Process().WaitForExit(StartTimeoutMs, &code));
    EXPECT_EQ(code, 0U);
    registrar.Drain();
    // Passes as well when no further REGISTER came in; it only fails when one came from a
    // different port.
    for (const unsigned port : registrar.RegisterPorts()) {
        EXPECT_EQ(port, firstPort) << "a REGISTER from another line than the first copy's";
    }
    EXPECT_FALSE(first->Process().Exited());
}

TEST_F(SingleInstanceTest, AfterTheFirstCopyIsKilledANewStartRuns) {
    HWND firstMain = nullptr;
    auto first = Start(&firstMain);
    ASSERT_NE(firstMain, nullptr);
    // Killed, so the copy gets no chance to clean up after itself; a new start must still get past
    // the one-instance check.
    first->Process().Kill();
    ASSERT_TRUE(first->Process().Exited());

    HWND nextMain = nullptr;
    auto next = Start(&nextMain);
    ASSERT_NE(nextMain, nullptr);
    ExpectWorking(*next, nextMain);
    EXPECT_FALSE(next->Process().Exited());
}

TEST_F(SingleInstanceTest, AnInstanceNameTakenByAnotherKindOfObjectStillRuns) {
    // The instance mutex's name held by an event: the mutex cannot be made, and no other copy
    // owns it, so this copy is the first one.
    UniqueEvent squatter(CreateEventA(nullptr, TRUE, FALSE, kInstanceMutexName));
    // The event must exist before the copy starts, or the name would not be taken.
    ASSERT_TRUE(squatter);
    HWND main = nullptr;
    auto run = Start(&main);
    ASSERT_NE(main, nullptr);
    ExpectWorking(*run, main);
    EXPECT_FALSE(run->Process().Exited());
    // Closing with the button also checks that the copy ends normally after such a start.
    EXPECT_TRUE(run->CloseWithButton(main));
}

class OptionsTest : public DidudTest {
protected:
    void SetUp() override {
        DidudTest::SetUp();
        // Written before the copy starts, so its options dialog finds the value already there.
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        run_ = Start(&main_);
        ASSERT_NE(main_, nullptr);
    }

    // Closes through the button only while the copy still runs; run_ is reset before the base's
    // folder and registry members are destroyed.
    void TearDown() override {
        if (run_ && main_ != nullptr && !run_->Process().Exited()) {
            run_->CloseWithButton(main_);
        }
        run_.reset();
    }

    // Opens the dialog with the "Options" button.
    HWND OpenOptions() {
        EXPECT_TRUE(drive::PostClick(main_, IDC_MAIN_OPTIONS));
        return run_->WaitForDialog("Options");
    }

    // TBM_SETPOS sends the dialog no notification, so the WM_HSCROLL a user's release of the thumb
    // produces is sent by hand to update the label and the value.
    static void SetSeconds(HWND dialog, int seconds) {
        const HWND track = GetDlgItem(dialog, IDC_OPT_SECONDS);
        DWORD_PTR unused = 0;
        SendMessageTimeoutA(track, TBM_SETPOS, TRUE, seconds, SMTO_ABORTIFHUNG, 5000, &unused);
        // What the track bar tells its dialog when the user lets go of the thumb.
        SendMessageTimeoutA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0),
                            reinterpret_cast<LPARAM>(track), SMTO_ABORTIFHUNG, 5000, &unused);
    }

    // Presses a button that closes the dialog and waits for it to go.
    static bool CloseDialog(HWND dialog, int button) {
        // Posted so the closing click cannot block the test; the window's disappearance is the
        // real check.
        return drive::PostClick(dialog, button) &&
               drive::WaitUntil([&] { return !IsWindow(dialog); }, ReplyTimeoutMs);
    }

    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
};

TEST_F(OptionsTest, OkWritesTheValuesAndTheAutostartEntry) {
    const HWND dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    // Defaults on show: silent mode on and off again after the call, the rest off.
    EXPECT_TRUE(drive::IsChecked(dialog, IDC_OPT_SILENT_MODE));
    EXPECT_FALSE(drive::IsChecked(dialog, IDC_OPT_AUTORUN));
    // Autorun and tray icon go on, silent mode goes off.
    for (int box : {IDC_OPT_AUTORUN, IDC_OPT_USE_ICON, IDC_OPT_SILENT_MODE}) {
        ASSERT_TRUE(drive::ClickButton(dialog, box));
    }
    // With silent mode off, its after-call box is greyed out; with the tray icon on, the
    // double-click box becomes usable.
    EXPECT_FALSE(drive::IsControlEnabled(dialog, IDC_OPT_DISABLE_SM));
    EXPECT_TRUE(drive::IsControlEnabled(dialog, IDC_OPT_DC_ACTIVATE));
    ASSERT_TRUE(drive::SetControlText(dialog, IDC_OPT_PHONE, "44 20 7946 0000"));
    // The slider's 4 seconds are stored as 4000 ms in RingingDuration below.
    SetSeconds(dialog, 4);
    EXPECT_EQ(drive::ControlText(dialog, IDC_OPT_SECONDS_LABEL), "4 second(s)");
    ASSERT_TRUE(drive::IsControlEnabled(dialog, IDOK));
    ASSERT_TRUE(CloseDialog(dialog, IDOK));

    struct Expected {
        const char* name;
        DWORD value;
    };
    // Twelve numbers here plus PhoneNumber, five strings and SipPassword make the 19 values
    // counted below.
    const Expected numbers[] = {
        {"RingingDuration", 4000}, {"StartMinimized", 0},
        {"StartWithWindows", 1},   {"UseSilentMode", 0},
        {"DisableSMAfterCall", 1}, {"UseTrayIcon", 1},
        {"DBClickToActivate", 0},  {"MinimizeOnDidudOn", 0},
        {"debugmode", 1}, // set by hand, never written: left as it was
        {"PhoneLine", 0},          {"SipTransport", 0},
        {"SipRegister", 1},
    };
    for (const Expected& expected : numbers) {
        EXPECT_EQ(drive::ReadDword(drive::SettingsKeyPath, expected.name),
                  std::optional<DWORD>(expected.value))
            << expected.name;
    }
    const auto phone = drive::ReadValue(drive::SettingsKeyPath, "PhoneNumber");
    ASSERT_TRUE(phone.has_value());
    EXPECT_EQ(phone->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(drive::ReadString(drive::SettingsKeyPath, "PhoneNumber"), "44 20 7946 0000");
    for (const char* text : {"SipServer", "SipUser", "SipAuthName", "SipDialTarget", "SipTlsPin"}) {
        EXPECT_EQ(drive::ReadString(drive::SettingsKeyPath, text), "") << text;
    }
    const auto password = drive::ReadValue(drive::SettingsKeyPath, "SipPassword");
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(password->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(password->data.empty()) << "no password: an empty value";
    // The nine values of old, debugmode and the phone line's nine.
    EXPECT_EQ(drive::ValueNames(drive::SettingsKeyPath).size(), 19U);

    const auto autostart = drive::ReadRunValue();
    ASSERT_TRUE(autostart.has_value());
    // Windows paths ignore case, so both sides are lower-cased before they are compared.
    EXPECT_EQ(Lower(*autostart), Lower(dir_->File("didud.exe")));

    // Unticked again, the entry goes.
    const HWND again = OpenOptions();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(drive::IsChecked(again, IDC_OPT_AUTORUN));
    ASSERT_TRUE(drive::ClickButton(again, IDC_OPT_AUTORUN));
    ASSERT_TRUE(CloseDialog(again, IDOK));
    EXPECT_EQ(drive::ReadDword(drive::SettingsKeyPath, "StartWithWindows"),
              std::optional<DWORD>(0));
    EXPECT_FALSE(drive::ReadRunValue().has_value());
}

TEST_F(OptionsTest, CancelWritesNothing) {
    const HWND dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(drive::ClickButton(dialog, IDC_OPT_AUTORUN));
    ASSERT_TRUE(drive::SetControlText(dialog, IDC_OPT_PHONE, "1234"));
    ASSERT_TRUE(CloseDialog(dialog, IDCANCEL));
    EXPECT_TRUE(Responds(main_));
    const auto names = drive::ValueNames(drive::SettingsKeyPath);
    // The two are PhoneNumber from DidudTest::SetUp and debugmode from OptionsTest::SetUp.
    EXPECT_EQ(names.size(), 2U) << "only what the test wrote";
    EXPECT_EQ(drive::ReadString(drive::SettingsKeyPath, "PhoneNumber"), "33 6 12 34 56 78");
    EXPECT_FALSE(drive::ReadRunValue().has_value());
}

TEST_F(OptionsTest, ANumberWithAPlusKeepsOkDisabled) {
    const HWND dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(drive::SetControlText(dialog, IDC_OPT_PHONE, "+33 6 12"));
    // Waited for, because the check runs once the program has handled the edit's change.
    EXPECT_TRUE(
        drive::WaitUntil([&] { return !drive::IsControlEnabled(dialog, IDOK); }, ReplyTimeoutMs));
    EXPECT_TRUE(drive::IsControlVisible(dialog, IDC_OPT_ERROR));
    ASSERT_TRUE(CloseDialog(dialog, IDCANCEL));
}

} // namespace
} // namespace didud::e2e
