// didud.exe started for real: the settings key on a first start, the debug log beside the
// executable, a run whose log cannot be written, and starts minimised to the tray.

#include "tests/e2e/e2e_kit.h"

#include <regex>
#include <sstream>
#include <vector>

namespace didud::e2e {
namespace {

const std::string kHyphens(48, '-');

// The log's lines without their "ddmmyy-hhnnss > " stamps; fails the test on a line that does
// not have the stamp or does not end with CR LF.
std::vector<std::string> LogMessages(const std::string& text) {
    static const std::regex stamped(R"(^\d{6}-\d{6} > (.*)$)");
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << start;
        if (end == std::string::npos) {
            break;
        }
        const std::string line = text.substr(start, end - start);
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
        messages.push_back(match.size() > 1 ? match[1].str() : line);
        start = end + 2;
    }
    return messages;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = drive::ScratchDir::WithProgram("didud-e2e-start");
        ASSERT_NE(dir_, nullptr);
    }

    // A phone number keeps the start-up question away.
    static void UsableSettings(DWORD debugmode) {
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("debugmode", debugmode));
    }

    // Starts didud.exe, waits for its main window and closes it with its "Close" button.
    void RunAndClose() {
        DidudRun run(*dir_);
        ASSERT_TRUE(run.Started());
        const HWND main = run.WaitForMainWindow();
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(run.CloseWithButton(main));
    }

    drive::CleanRegistry registry_;
    std::unique_ptr<drive::ScratchDir> dir_;
};

TEST_F(StartupTest, FirstStartCreatesTheKeyAndWritesNoValue) {
    ASSERT_FALSE(drive::KeyExists(drive::SettingsKeyPath));
    DidudRun run(*dir_);
    ASSERT_TRUE(run.Started());
    // With no phone number stored, start-up ends in the question; the key exists by then.
    const HWND question = run.WaitForDialog("ZAF Didud", StartTimeoutMs);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(drive::KeyExists(drive::SettingsKeyPath));
    EXPECT_TRUE(drive::ValueNames(drive::SettingsKeyPath).empty());

    ASSERT_TRUE(drive::ClickButton(question, IDNO));
    const HWND main = run.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(drive::IsControlVisible(main, IDC_MAIN_PHONE_WARNING));
    EXPECT_TRUE(run.CloseWithButton(main));

    EXPECT_TRUE(drive::KeyExists(drive::SettingsKeyPath));
    EXPECT_TRUE(drive::ValueNames(drive::SettingsKeyPath).empty());
    EXPECT_FALSE(drive::ReadRunValue().has_value());
    // Logging is off: no file is made.
    EXPECT_FALSE(drive::FileExists(dir_->File("log.txt")));
}

TEST_F(StartupTest, LoggedRunsWriteTheirStartAndAppend) {
    UsableSettings(1);
    RunAndClose();
    const auto first = drive::ReadWholeFile(dir_->File("log.txt"));
    ASSERT_TRUE(first.has_value());
    const std::vector<std::string> oneRun = {kHyphens, "Program started - version 0.2",
                                             "Status : Skype : NOK", "Status : ZAFW : NOK",
                                             "Exiting the program ..."};
    EXPECT_EQ(LogMessages(*first), oneRun);

    RunAndClose();
    const auto second = drive::ReadWholeFile(dir_->File("log.txt"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->substr(0, first->size()), *first) << "the first run's lines are kept";
    std::vector<std::string> twoRuns = oneRun;
    twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
    EXPECT_EQ(LogMessages(*second), twoRuns);
}

TEST_F(StartupTest, ALogThatCannotBeWrittenLeavesTheProgramRunning) {
    // A read-only mark on a folder is not enforced everywhere (not under Wine, nor for an
    // administrator), so log.txt is also taken by a folder: no file of that name can be made.
    ASSERT_TRUE(CreateDirectoryA(dir_->File("log.txt").c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA(dir_->Path().c_str(), FILE_ATTRIBUTE_READONLY));
    UsableSettings(1);

    DidudRun run(*dir_);
    ASSERT_TRUE(run.Started());
    const HWND main = run.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(drive::WaitUntil(
        [&] {
            return drive::ControlText(main, IDC_MAIN_SERVER_NAME) == "< Please start ZAF Watch >";
        },
        ReplyTimeoutMs));
    // Its timers run: the Skype status is shown as at any start without Skype.
    EXPECT_TRUE(drive::WaitUntil(
        [&] { return drive::ControlText(main, IDC_MAIN_SKYPE_STATUS) == "doesn't respond"; },
        ReplyTimeoutMs));
    EXPECT_TRUE(Responds(main));
    EXPECT_TRUE(run.CloseWithButton(main));
    EXPECT_TRUE(drive::DirectoryExists(dir_->File("log.txt")));
    SetFileAttributesA(dir_->Path().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Started minimised to the tray: no window at all, only the icon.
TEST_F(StartupTest, MinimisedToTheTrayShowsNoWindow) {
    UsableSettings(0);
    ASSERT_TRUE(drive::SetSetting("StartMinimized", DWORD{1}));
    ASSERT_TRUE(drive::SetSetting("UseTrayIcon", DWORD{1}));
    DidudRun run(*dir_);
    ASSERT_TRUE(run.Started());
    HWND main = nullptr;
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            main = drive::FindProcessWindow(run.Pid(), IDW_MAIN_CLASS, MainCaption);
            return main != nullptr && Responds(main);
        },
        StartTimeoutMs));
    // Its message loop waits for input: it has shown, just before, whatever it would show.
    EXPECT_TRUE(drive::WaitUntil(
        [&] { return WaitForInputIdle(run.Process().ProcessHandle(), 0) == 0; }, ReplyTimeoutMs));
    EXPECT_FALSE(IsWindowVisible(main));
    const HWND application = drive::FindProcessWindow(run.Pid(), "TDidudApplication", "ZAF Didud ");
    ASSERT_NE(application, nullptr);
    EXPECT_FALSE(IsWindowVisible(application));
    DWORD_PTR unused = 0;
    SendMessageTimeoutA(main, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, ReplyTimeoutMs, &unused);
    DWORD code = 1;
    EXPECT_TRUE(run.Process().WaitForExit(ReplyTimeoutMs, &code));
    EXPECT_EQ(code, 0U);
}

// Started minimised to the tray with a number that cannot be dialled: the start-up question
// comes, and the options it opens switch the tray icon off. Nothing else could bring the
// program back, so the message loop shows the main window.
TEST_F(StartupTest, TheTrayIconSwitchedOffAtTheStartUpQuestionLeavesTheWindowShown) {
    ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("+33 6 12")));
    ASSERT_TRUE(drive::SetSetting("StartMinimized", DWORD{1}));
    ASSERT_TRUE(drive::SetSetting("UseTrayIcon", DWORD{1}));
    DidudRun run(*dir_);
    ASSERT_TRUE(run.Started());
    const HWND question = run.WaitForDialog("ZAF Didud", StartTimeoutMs);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(drive::PostClick(question, IDYES));

    const HWND options = run.WaitForDialog("Options");
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(drive::SetControlText(options, IDC_OPT_PHONE, "33 6 12 34 56 78"));
    ASSERT_TRUE(drive::IsChecked(options, IDC_OPT_USE_ICON));
    ASSERT_TRUE(drive::ClickButton(options, IDC_OPT_USE_ICON));
    ASSERT_FALSE(drive::IsChecked(options, IDC_OPT_USE_ICON));
    ASSERT_TRUE(drive::PostClick(options, IDOK));
    ASSERT_TRUE(drive::WaitUntil([&] { return !IsWindow(options); }, ReplyTimeoutMs));

    const HWND main = run.WaitForMainWindow();
    ASSERT_NE(main, nullptr) << "the program must not stay out of reach";
    EXPECT_EQ(drive::ReadDword(drive::SettingsKeyPath, "UseTrayIcon"), std::optional<DWORD>(0));
    EXPECT_TRUE(run.CloseWithButton(main));
}

} // namespace
} // namespace didud::e2e
