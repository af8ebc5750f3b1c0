/*
 * Tests the debug log's line format and its buffering. Lines collect in a 128-byte buffer and
 * reach the file only in full 128-byte pieces or when the log is closed. A failed open switches
 * logging off. A failed write-out drops the buffer and the line that follows it. A composed
 * message is built only while logging is on.
 */
#include "app/debug_log.h"
#include "tests/app/fake_log.h"

#include <gtest/gtest.h>

namespace didud::test {
namespace {

// The stamp is day, month, two-digit year, a dash, then hour, minute and second, each zero-padded:
// {2026, 12, 3, 9, 5, 7} gives "031226-090507". An empty message still gets the " > " and the CR
// LF.
TEST(FormatLogLine, DayMonthYearHourMinuteSecondThenMessageAndCrLf) {
    EXPECT_EQ(FormatLogLine({2026, 12, 3, 9, 5, 7}, "Program started - version 0.2"),
              "031226-090507 > Program started - version 0.2\r\n");
    EXPECT_EQ(FormatLogLine({1999, 1, 31, 23, 59, 58}, ""), "310199-235958 > \r\n");
}

// Every line in these tests carries the fixed clock's stamp "031226-090507". Open() turns
// LogActive on before OpenLog, since a closed-off log would not open.
struct LogFixture : ::testing::Test {
    MemoryLogFile file;
    FixedClock clock;
    DebugLog log{file, clock};

    void Open() {
        log.LogActive = true;
        log.OpenLog("C:\\didud\\");
    }
};

TEST_F(LogFixture, OpensLogTxtInTheGivenDirectory) {
    Open();
    EXPECT_EQ(file.openedPath, "C:\\didud\\log.txt");
    EXPECT_TRUE(log.LogActive);
}

// After the open fails, nothing is written and Close is never called on the file, because
// LogActive is false.
TEST_F(LogFixture, UnopenableFileSwitchesLoggingOffSilently) {
    file.openFails = true;
    Open();
    EXPECT_FALSE(log.LogActive);
    log.WriteLog("never written");
    log.CloseLog();
    EXPECT_TRUE(file.writeSizes.empty());
    EXPECT_FALSE(file.closed);
}

// Each line here is 16 bytes of stamp and arrow, 20 of message and 2 of CR LF, so 38 bytes. Three
// lines make 114 bytes and stay buffered. The fourth makes 152: 128 go out, and 24 wait for
// CloseLog.
TEST_F(LogFixture, LinesReachTheFileOnlyWhenTheBufferFillsOrAtClose) {
    Open();
    const std::string line = FormatLogLine(clock.now, "Status : Skype : NOK"); // 38 bytes
    log.WriteLog("Status : Skype : NOK");
    log.WriteLog("Status : Skype : NOK");
    log.WriteLog("Status : Skype : NOK");
    EXPECT_TRUE(file.writeSizes.empty()) << "three lines fit in the buffer";

    log.WriteLog("Status : Skype : NOK"); // 152 bytes in all: one full buffer goes out
    ASSERT_EQ(file.writeSizes, std::vector<std::size_t>{128});
    EXPECT_EQ(file.contents, (line + line + line + line).substr(0, 128));

    log.CloseLog();
    EXPECT_EQ(file.contents, line + line + line + line);
    EXPECT_TRUE(file.closed);
}

// The line is 16 + 300 + 2 = 318 bytes. Two full 128-byte pieces go out at once, and the last 62
// bytes follow at close, so the file ends with the whole line.
TEST_F(LogFixture, ALineLongerThanTheBufferIsWrittenWhole) {
    Open();
    const std::string message(300, 'x');
    log.WriteLog(message);
    EXPECT_EQ(file.writeSizes, (std::vector<std::size_t>{128, 128}));
    log.CloseLog();
    EXPECT_EQ(file.contents, FormatLogLine(clock.now, message));
}

// A 150-byte message makes a 168-byte line, so the buffer fills and its write-out is attempted
// while writes fail. The test shows that the next line is also lost and only "kept" reaches the
// file.
TEST_F(LogFixture, AFailedWriteOutDropsTheBufferAndTheNextLine) {
    Open();
    file.writeFails = true;
    log.WriteLog(std::string(150, 'a')); // fills the buffer; its write-out fails
    file.writeFails = false;
    log.WriteLog("dropped: clears the pending error");
    log.WriteLog("kept");
    log.CloseLog();
    EXPECT_EQ(file.contents, FormatLogLine(clock.now, "kept"));
}

// The counter proves that the lambda is not called while LogActive is false, so building the
// message costs nothing when logging is off.
TEST_F(LogFixture, AComposedMessageIsBuiltOnlyWhileTheLogIsActive) {
    Open();
    int composed = 0;
    const auto compose = [&] {
        ++composed;
        return std::string("Skype.CallInfo : RINGING : Waiting ") + std::to_string(1000) +
               " ms ...";
    };
    log.LogActive = false;
    log.WriteComposed(compose);
    EXPECT_EQ(composed, 0);
    log.LogActive = true;
    log.WriteComposed(compose);
    EXPECT_EQ(composed, 1);
    log.CloseLog();
    EXPECT_EQ(file.contents,
              FormatLogLine(clock.now, "Skype.CallInfo : RINGING : Waiting 1000 ms ..."));
}

} // namespace
} // namespace didud::test
