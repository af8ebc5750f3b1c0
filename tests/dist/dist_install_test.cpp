// The setup program and its uninstaller run for real, each test in a Wine prefix of its own: a
// silent install puts the files, the shortcut and the "Apps & features" entry in place and the
// installed program starts; installing over a running copy closes and replaces it and keeps the
// settings; a silent uninstall removes all of it but the settings, which go only when the user
// ticks the box for it; the setup's last page starts the program.
// DIDUD_SETUP names the setup program (a Linux path: Wine shows the Linux root as drive Z:).

#include "desktop/win32/win32_handles.h"
#include "didud_version.h"
#include "tools/drive/drive.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace didud::dist {
namespace {

// What the program shows, written out here so that a wrong one shows.
constexpr const char* kMainWindowClass = "TForm1";
constexpr const char* kMainCaption = "ZAF Didud - " DIDUD_VERSION_TEXT;
constexpr const char* kApplicationWindowClass = "TDidudApplication";
constexpr const char* kApplicationTitle = "ZAF Didud ";
constexpr const char* kSetupCaption = "ZAF Didud " DIDUD_VERSION_TEXT " Setup";
constexpr const char* kUninstallCaption = "ZAF Didud " DIDUD_VERSION_TEXT " Uninstall";

constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZAF Didud";
constexpr const char* kPhoneNumber = "33 6 12 34 56 78";
// Installing and uninstalling in a fresh prefix starts Wine's own services first.
constexpr DWORD kSetupTimeoutMs = 90000;
constexpr DWORD kStartTimeoutMs = 30000;

std::string SetupProgram() {
    const char* unixPath = std::getenv("DIDUD_SETUP");
    std::string path = std::string("Z:") + (unixPath != nullptr ? unixPath : "");
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return {};
    }
    return path;
}

std::string DefaultInstallFolder() {
    return ShellFolder(CSIDL_LOCAL_APPDATA) + "\\Programs\\ZAF Didud";
}

std::string ShortcutPath() {
    return ShellFolder(CSIDL_PROGRAMS) + "\\ZAF Didud.lnk";
}

bool SameText(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// Runs a program to its end; its exit code, or nothing when it did not start or end in time.
std::optional<DWORD> RunToEnd(const std::string& exe, const std::string& args) {
    auto process = drive::ChildProcess::Start(exe, args);
    if (!process) {
        return std::nullopt;
    }
    DWORD code = 0;
    if (!process->WaitForExit(kSetupTimeoutMs, &code)) {
        process->Kill();
        return std::nullopt;
    }
    return code;
}

// The programs `parent` started that still run, opened to be waited for.
std::vector<UniqueKernelHandle> RunningChildrenOf(DWORD parent) {
    std::vector<UniqueKernelHandle> children;
    const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return children;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == parent) {
            UniqueKernelHandle child(OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
            if (child) {
                children.push_back(std::move(child));
            }
        }
    }
    return children;
}

// Runs the uninstaller as "Apps & features" does. It copies itself away, starts the copy and
// returns at once; the copy does the work. True when both have ended within the deadline.
bool RunUninstallerToEnd(const std::string& exe, const std::string& args) {
    auto uninstaller = drive::ChildProcess::Start(exe, args);
    if (!uninstaller || !uninstaller->WaitForExit(kSetupTimeoutMs)) {
        return false;
    }
    // Our handle keeps its process id from being reused while the copy is looked for.
    for (const UniqueKernelHandle& copy : RunningChildrenOf(uninstaller->ProcessId())) {
        if (!drive::WaitUntil([&] { return WaitForSingleObject(copy.get(), 0) == WAIT_OBJECT_0; },
                              kSetupTimeoutMs)) {
            return false;
        }
    }
    return true;
}

// The path a shortcut starts, through the shell's own reader.
class ComScope {
public:
    ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (ok_) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool ok_;
};

template <typename T> struct ComRelease {
    void operator()(T* p) const { p->Release(); }
};
template <typename T> using ComPtr = std::unique_ptr<T, ComRelease<T>>;

std::string ShortcutTarget(const std::string& linkPath) {
    ComScope com;
    IShellLinkA* rawLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&rawLink)))) {
        return {};
    }
    ComPtr<IShellLinkA> link(rawLink);
    IPersistFile* rawFile = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile)))) {
        return {};
    }
    ComPtr<IPersistFile> file(rawFile);
    const std::wstring widePath(linkPath.begin(), linkPath.end()); // the path is plain ASCII
    if (FAILED(file->Load(widePath.c_str(), STGM_READ))) {
        return {};
    }
    char target[MAX_PATH] = {};
    if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) {
        return {};
    }
    return target;
}

// The parts of a version resource that the program's and the setup's must share.
struct VersionRecord {
    std::string productName;
    std::string companyName;
    std::string productVersion;
    std::string fileVersion;
    DWORD fixedProductMs = 0;
    DWORD fixedProductLs = 0;
};

std::optional<VersionRecord> ReadVersion(const std::string& path) {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) {
        return std::nullopt;
    }
    VersionRecord record;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr) {
        record.fixedProductMs = fixed->dwProductVersionMS;
        record.fixedProductLs = fixed->dwProductVersionLS;
    }
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation)) {
        return record;
    }
    char block[64];
    wsprintfA(block, "\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
    const auto text = [&](const char* name) -> std::string {
        char* value = nullptr;
        UINT chars = 0;
        const std::string query = std::string(block) + name;
        if (VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) &&
            value != nullptr) {
            return value;
        }
        return {};
    };
    record.productName = text("ProductName");
    record.companyName = text("CompanyName");
    record.productVersion = text("ProductVersion");
    record.fileVersion = text("FileVersion");
    return record;
}

// A control anywhere inside `top` (pages are dialogs inside the window) showing `text`.
HWND FindDescendant(HWND top, const std::string& text) {
    struct Search {
        const std::string& text;
        HWND found;
    } search{text, nullptr};
    EnumChildWindows(
        top,
        [](HWND child, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            if (drive::WindowTitle(child) == s.text) {
                s.found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A started copy of the installed program.
class InstalledRun {
public:
    explicit InstalledRun(const std::string& folder)
        : process_(drive::ChildProcess::Start(folder + "\\didud.exe", {}, folder)) {}

    bool Started() const { return process_ != nullptr; }
    drive::ChildProcess& Process() { return *process_; }

    // True once its main window shows, within the deadline.
    bool MainWindowShows() {
        return drive::WaitUntil([&] { return IsWindowVisible(MainWindow()); }, kStartTimeoutMs);
    }

    // True once it runs hidden in the tray: its main window made, not shown, and answering.
    bool RunsInTheTray() {
        return drive::WaitUntil(
            [&] {
                DWORD_PTR unused = 0;
                const HWND main = MainWindow();
                return main != nullptr && !IsWindowVisible(main) &&
                       SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                           drive::SendTimeoutMs, &unused) != 0;
            },
            kStartTimeoutMs);
    }

    // Closes it the way the setup program does, through its application window.
    bool CloseThroughApplicationWindow() {
        const HWND app = drive::FindProcessWindow(process_->ProcessId(), kApplicationWindowClass,
                                                  kApplicationTitle);
        DWORD code = 1;
        return app != nullptr && PostMessageA(app, WM_CLOSE, 0, 0) &&
               process_->WaitForExit(kStartTimeoutMs, &code) && code == 0;
    }

private:
    HWND MainWindow() const {
        return drive::FindProcessWindow(process_->ProcessId(), kMainWindowClass, kMainCaption);
    }

    std::unique_ptr<drive::ChildProcess> process_;
};

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(drive::FileExists(SetupProgram())) << SetupProgram();
        // A number keeps the start-up question away.
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string(kPhoneNumber)));
    }

    static void Install(const std::string& args) {
        const auto code = RunToEnd(SetupProgram(), args);
        ASSERT_TRUE(code.has_value()) << "the setup program did not end in time";
        ASSERT_EQ(*code, 0u);
    }

    static std::string BuiltProgram() {
        return drive::ReadWholeFile(drive::BesideThisProgram("didud.exe")).value_or("built");
    }

    // True when the file holds exactly the program this build made.
    static bool IsTheBuiltProgram(const std::string& path) {
        const auto bytes = drive::ReadWholeFile(path);
        return bytes.has_value() && *bytes == BuiltProgram();
    }
};

TEST_F(SetupTest, SilentInstallPutsEverythingInPlaceAndTheProgramStarts) {
    ASSERT_NO_FATAL_FAILURE(Install("/S"));
    const std::string folder = DefaultInstallFolder();
    const std::string exe = folder + "\\didud.exe";

    for (const char* name : {"didud.exe", "README.txt", "LICENSE.txt", "uninstall.exe"}) {
        EXPECT_TRUE(drive::FileExists(folder + "\\" + name)) << name;
    }
    EXPECT_TRUE(IsTheBuiltProgram(exe));
    EXPECT_TRUE(drive::FileExists(ShortcutPath()));
    EXPECT_TRUE(SameText(ShortcutTarget(ShortcutPath()), exe)) << ShortcutTarget(ShortcutPath());

    const std::string uninstaller = "\"" + folder + "\\uninstall.exe\"";
    const struct {
        const char* name;
        std::string value;
    } texts[] = {
        {"DisplayName", "ZAF Didud"},
        {"DisplayVersion", DIDUD_VERSION_TEXT},
        {"Publisher", "ZAF Didud developers"},
        {"DisplayIcon", exe + ",0"},
        {"InstallLocation", folder},
        {"UninstallString", uninstaller},
        {"QuietUninstallString", uninstaller + " /S"},
    };
    for (const auto& expected : texts) {
        EXPECT_EQ(drive::ReadString(kUninstallKey, expected.name).value_or("(missing)"),
                  expected.value)
            << expected.name;
    }
    EXPECT_EQ(drive::ReadDword(kUninstallKey, "NoModify"), 1u);
    EXPECT_EQ(drive::ReadDword(kUninstallKey, "NoRepair"), 1u);
    // In KiB: at least the program itself.
    EXPECT_GE(drive::ReadDword(kUninstallKey, "EstimatedSize").value_or(0),
              BuiltProgram().size() / 1024);

    // The setup program's version resource says what the program's says.
    const auto program = ReadVersion(exe);
    const auto setup = ReadVersion(SetupProgram());
    ASSERT_TRUE(program.has_value());
    ASSERT_TRUE(setup.has_value());
    EXPECT_EQ(program->productVersion, DIDUD_VERSION_TEXT);
    EXPECT_EQ(program->fixedProductMs, DWORD{DIDUD_VERSION_MAJOR << 16 | DIDUD_VERSION_MINOR});
    EXPECT_EQ(setup->productName, program->productName);
    EXPECT_EQ(setup->companyName, program->companyName);
    EXPECT_EQ(setup->productVersion, program->productVersion);
    EXPECT_EQ(setup->fileVersion, program->fileVersion);
    EXPECT_EQ(setup->fixedProductMs, program->fixedProductMs);
    EXPECT_EQ(setup->fixedProductLs, program->fixedProductLs);

    InstalledRun run(folder);
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(run.MainWindowShows());
    EXPECT_TRUE(run.CloseThroughApplicationWindow());
}

TEST_F(SetupTest, InstallingOverARunningCopyClosesAndReplacesItAndKeepsTheSettings) {
    // A folder of the user's choice, with a blank in its name.
    const std::string folder = "C:\\Tools\\ZAF Didud";
    ASSERT_NO_FATAL_FAILURE(Install("/S /D=" + folder));
    const std::string exe = folder + "\\didud.exe";
    ASSERT_TRUE(drive::FileExists(exe));
    // Started minimised to the tray, as at logon: only the tray icon shows.
    ASSERT_TRUE(drive::SetSetting("RingingDuration", DWORD{7}));
    ASSERT_TRUE(drive::SetSetting("StartMinimized", DWORD{1}));
    ASSERT_TRUE(drive::SetSetting("UseTrayIcon", DWORD{1}));

    // Another build of the program: the same with bytes added at its end, which still runs.
    {
        std::string older = drive::ReadWholeFile(exe).value_or("");
        older += "an older build";
        // Wine's own processes may still read the new file for a moment.
        HANDLE file = INVALID_HANDLE_VALUE;
        drive::WaitUntil(
            [&] {
                file = CreateFileA(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
                return file != INVALID_HANDLE_VALUE;
            },
            kStartTimeoutMs);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        const BOOL ok =
            WriteFile(file, older.data(), static_cast<DWORD>(older.size()), &written, nullptr);
        CloseHandle(file);
        ASSERT_TRUE(ok && written == older.size());
    }
    InstalledRun running(folder);
    ASSERT_TRUE(running.Started());
    ASSERT_TRUE(running.RunsInTheTray());

    ASSERT_NO_FATAL_FAILURE(Install("/S /D=" + folder));
    // The running copy was asked to close and closed by itself (a copy ended by force
    // exits with 1) before its file was replaced.
    DWORD code = 1;
    EXPECT_TRUE(running.Process().WaitForExit(0, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(IsTheBuiltProgram(exe));
    EXPECT_EQ(drive::ReadString(kUninstallKey, "InstallLocation"), folder);

    EXPECT_EQ(drive::ReadString(drive::SettingsKeyPath, "PhoneNumber"), kPhoneNumber);
    EXPECT_EQ(drive::ReadDword(drive::SettingsKeyPath, "RingingDuration"), 7u);
    EXPECT_EQ(drive::ReadDword(drive::SettingsKeyPath, "StartMinimized"), 1u);
    EXPECT_EQ(drive::ReadDword(drive::SettingsKeyPath, "UseTrayIcon"), 1u);

    InstalledRun upgraded(folder);
    ASSERT_TRUE(upgraded.Started());
    EXPECT_TRUE(upgraded.RunsInTheTray());
    EXPECT_TRUE(upgraded.CloseThroughApplicationWindow());
}

TEST_F(SetupTest, SilentUninstallRemovesAllButTheSettings) {
    ASSERT_NO_FATAL_FAILURE(Install("/S"));
    const std::string folder = DefaultInstallFolder();
    const std::string exe = folder + "\\didud.exe";
    ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
    ASSERT_TRUE(drive::WriteString(drive::RunKeyPath, drive::RunValueName, exe));

    // A running copy with its debug log beside it.
    InstalledRun running(folder);
    ASSERT_TRUE(running.Started());
    ASSERT_TRUE(running.MainWindowShows());
    ASSERT_TRUE(
        drive::WaitUntil([&] { return drive::FileExists(folder + "\\log.txt"); }, kStartTimeoutMs));

    // As "Apps & features" would run it, to the end of the copy that does the work.
    const std::string quiet = drive::ReadString(kUninstallKey, "QuietUninstallString").value_or("");
    const std::string expectedQuiet = "\"" + folder + "\\uninstall.exe\" /S";
    ASSERT_EQ(quiet, expectedQuiet);
    ASSERT_TRUE(RunUninstallerToEnd(folder + "\\uninstall.exe", "/S"));

    DWORD code = 1;
    EXPECT_TRUE(running.Process().WaitForExit(0, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(drive::DirectoryExists(folder));
    EXPECT_FALSE(drive::FileExists(ShortcutPath()));
    EXPECT_FALSE(drive::KeyExists(kUninstallKey));
    EXPECT_FALSE(drive::ReadRunValue().has_value());

    EXPECT_EQ(drive::ReadString(drive::SettingsKeyPath, "PhoneNumber"), kPhoneNumber);
    EXPECT_EQ(drive::ReadDword(drive::SettingsKeyPath, "debugmode"), 1u);
}

TEST_F(SetupTest, UninstallRemovesTheSettingsWhenAskedTo) {
    ASSERT_NO_FATAL_FAILURE(Install("/S"));
    const std::string folder = DefaultInstallFolder();
    // As a user starts it: the uninstaller copies itself away and shows its page from there.
    ASSERT_TRUE(RunToEnd(folder + "\\uninstall.exe", "").has_value());

    HWND window = nullptr;
    HWND box = nullptr;
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            window = FindWindowA("#32770", kUninstallCaption);
            box = window != nullptr ? FindDescendant(window, "Also remove my settings") : nullptr;
            return box != nullptr && IsWindowVisible(box);
        },
        kStartTimeoutMs));
    const HWND page = GetParent(box);
    const int boxId = GetDlgCtrlID(box);
    EXPECT_FALSE(drive::IsChecked(page, boxId));
    ASSERT_TRUE(drive::ClickButton(page, boxId));
    ASSERT_TRUE(drive::IsChecked(page, boxId));
    EXPECT_EQ(drive::ControlText(window, IDOK), "&Uninstall");
    ASSERT_TRUE(drive::PostClick(window, IDOK));

    // Its last page offers "Close" once it is done.
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            return drive::ControlText(window, IDOK) == "&Close" &&
                   drive::IsControlEnabled(window, IDOK);
        },
        kSetupTimeoutMs));
    EXPECT_FALSE(drive::KeyExists(drive::SettingsKeyPath));
    EXPECT_FALSE(drive::KeyExists("Software\\morvi")); // left empty: it goes too
    EXPECT_FALSE(drive::DirectoryExists(folder));
    EXPECT_FALSE(drive::KeyExists(kUninstallKey));
    ASSERT_TRUE(drive::PostClick(window, IDOK));
    EXPECT_TRUE(drive::WaitUntil([&] { return !IsWindow(window); }, kStartTimeoutMs));
}

TEST_F(SetupTest, TheSetupsLastPageStartsTheProgram) {
    // As a user runs it: the folder page, the files, then the last page.
    auto setup = drive::ChildProcess::Start(SetupProgram());
    ASSERT_NE(setup, nullptr);
    HWND window = nullptr;
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            // The setup's own code adds a blank after the caption.
            window = drive::FindProcessWindow(setup->ProcessId(), "#32770");
            return window != nullptr && IsWindowVisible(window) &&
                   drive::WindowTitle(window).starts_with(kSetupCaption) &&
                   drive::ControlText(window, IDOK) == "&Install";
        },
        kStartTimeoutMs));
    ASSERT_TRUE(drive::PostClick(window, IDOK));

    HWND startBox = nullptr;
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            startBox = FindDescendant(window, "Start ZAF Didud");
            return startBox != nullptr && IsWindowVisible(startBox) &&
                   drive::ControlText(window, IDOK) == "&Finish";
        },
        kSetupTimeoutMs));
    EXPECT_TRUE(drive::FileExists(DefaultInstallFolder() + "\\didud.exe"));
    EXPECT_TRUE(drive::IsChecked(GetParent(startBox), GetDlgCtrlID(startBox)));
    ASSERT_TRUE(drive::PostClick(window, IDOK));
    DWORD code = 1;
    EXPECT_TRUE(setup->WaitForExit(kStartTimeoutMs, &code));
    EXPECT_EQ(code, 0u);

    // Not a child of this test: found as its single-instance guard finds it.
    HWND main = nullptr;
    EXPECT_TRUE(drive::WaitUntil(
        [&] {
            main = FindWindowA(kMainWindowClass, kMainCaption);
            return main != nullptr && IsWindowVisible(main);
        },
        kStartTimeoutMs));
    const HWND app = FindWindowA(kApplicationWindowClass, kApplicationTitle);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(PostMessageA(app, WM_CLOSE, 0, 0));
    EXPECT_TRUE(drive::WaitUntil([&] { return !IsWindow(app); }, kStartTimeoutMs));
}

} // namespace
} // namespace didud::dist
