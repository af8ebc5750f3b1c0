// skype-sim against a small client written here: the window contract (registered messages,
// attach statuses, WM_COPYDATA layout), the reply texts, the call's life and the fault commands.

#include "tools/drive/drive.h"
#include "tools/simkit/handler_window.h"
#include "tools/simkit/handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using didud::drive::ChildProcess;
using didud::drive::WaitUntil;
// Deadline in milliseconds for every wait on the simulator or on the client's window.
constexpr DWORD kDeadlineMs = 10000;

// Formats a handle as "0x" and uppercase hex, the form the simulator prints, so handle 0x1A2B
// gives "0x1A2B".
std::string Hex(HWND hwnd) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)));
    return text;
}

// Plays a Skype client on the test thread with a message-only window: it records each attach
// status and each WM_COPYDATA block in arrival order, and its state changes only while that thread
// handles messages, so it needs no lock.
class TestClient final : public simkit::MessageHandler {
public:
    // bytes holds the whole block, any zero included; nested marks a block that arrived while Send
    // was still waiting.
    struct Block {
        std::string bytes; // exactly cbData bytes
        bool nested = false;
        // Text stops at the first zero; a block with no zero is returned whole.
        std::string Text() const { return bytes.substr(0, bytes.find('\0')); }
    };

    // The same names every client registers, so the numbers match the simulator's.
    TestClient()
        : attachMessage_(RegisterWindowMessageA("SkypeControlAPIAttach")),
          discoverMessage_(RegisterWindowMessageA("SkypeControlAPIDiscover")) {
        simkit::WindowParams params;
        params.className = "SkypeSimTestClient";
        params.style = 0;
        params.x = params.y = params.width = params.height = 0;
        // A message-only window is not reached by broadcasts but still receives messages sent to
        // its handle.
        params.parent = HWND_MESSAGE;
        window_.reset(simkit::CreateHandlerWindow(params, *this));
    }

    HWND Handle() const { return window_.get(); }
    HWND SkypeWindow() const { return skypeWindow_; }
    const std::vector<LPARAM>& Statuses() const { return statuses_; }
    const std::vector<Block>& Blocks() const { return blocks_; }

    // Puts this window in wParam so the simulator knows where to send its attach status;
    // SMTO_ABORTIFHUNG and 3 s bound the wait on each window.
    void Discover() {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(HWND_BROADCAST, discoverMessage_,
                            reinterpret_cast<WPARAM>(window_.get()), 0,
                            SMTO_NORMAL | SMTO_ABORTIFHUNG, 3000, &result);
    }

    // Returns the receiver's answer; 0 when the send failed.
    LRESULT Send(const std::string& text) {
        // cbData counts the terminating zero, as the reply tests expect of the simulator too.
        COPYDATASTRUCT data{0, static_cast<DWORD>(text.size() + 1),
                            const_cast<char*>(text.c_str())};
        DWORD_PTR result = 0;
        // Blocks handled while the send waits are sent from inside the simulator's handler; this
        // flag marks them nested.
        inSend_ = true;
        const LRESULT sent = SendMessageTimeoutA(
            skypeWindow_, WM_COPYDATA, reinterpret_cast<WPARAM>(window_.get()),
            reinterpret_cast<LPARAM>(&data), SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, &result);
        inSend_ = false;
        // SendMessageTimeoutA returns 0 on failure or timeout, and result is then not used.
        return sent != 0 ? static_cast<LRESULT>(result) : 0;
    }

    int IndexOf(const std::string& text) const {
        const auto it = std::find_if(blocks_.begin(), blocks_.end(),
                                     [&](const Block& b) { return b.Text() == text; });
        // -1 when absent, so ordering checks compare indexes and "< 0" means the text never
        // arrived.
        return it == blocks_.end() ? -1 : static_cast<int>(it - blocks_.begin());
    }
    bool WaitForText(const std::string& text) {
        return WaitUntil([&] { return IndexOf(text) >= 0; }, kDeadlineMs);
    }
    bool WaitForStatus(LPARAM status) {
        return WaitUntil(
            [&] {
                return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end();
            },
            kDeadlineMs);
    }

    // lParam is the status; on status 0, wParam is the simulator's window, kept as the target of
    // later sends.
    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == attachMessage_) {
            statuses_.push_back(lp);
            if (lp == 0) {
                skypeWindow_ = reinterpret_cast<HWND>(wp);
            }
            return 1;
        }
        if (msg == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            // The block belongs to the sender and is copied while the message is handled.
            blocks_.push_back(
                Block{std::string(static_cast<const char*>(data->lpData), data->cbData), inSend_});
            return TRUE;
        }
        // The window is already being destroyed, so ownership is dropped instead of destroying it
        // a second time.
        if (msg == WM_NCDESTROY) {
            window_.release();
        }
        return DefWindowProcA(hwnd, msg, wp, lp);
    }

private:
    UINT attachMessage_;
    UINT discoverMessage_;
    simkit::UniqueWindow window_;
    HWND skypeWindow_ = nullptr;
    bool inSend_ = false;
    std::vector<LPARAM> statuses_;
    std::vector<Block> blocks_;
};

class SkypeSimTest : public ::testing::Test {
protected:
    void TearDown() override { Stop(); }

    void Start(const std::string& arguments = "") {
        sim_ = ChildProcess::Start(didud::drive::BesideThisProgram("skype-sim.exe"), arguments);
        ASSERT_NE(sim_, nullptr) << "not started, error " << GetLastError();
        // The line holding " ready" marks the simulator as able to take messages.
        ASSERT_TRUE(Printed(" ready")) << sim_->Output();
    }
    void Stop() {
        if (sim_) {
            sim_->QuitOrKill("quit", kDeadlineMs);
        }
        sim_.reset();
    }
    // Pumps messages until some line the simulator printed, old or new, holds `text`.
    bool Printed(const std::string& text) {
        return WaitUntil([&] { return sim_->CountLines(text) > 0; }, kDeadlineMs);
    }
    // A successful attach means status 0 arrived and the window it named exists.
    void Attach(const std::string& arguments = "") {
        ASSERT_NO_FATAL_FAILURE(Start(arguments));
        client_.Discover();
        ASSERT_TRUE(client_.WaitForStatus(0)) << sim_->Output();
        ASSERT_TRUE(IsWindow(client_.SkypeWindow()));
    }
    // The send must be accepted (nonzero), and the reply must arrive afterwards as its own block.
    void Command(const std::string& text, const std::string& reply) {
        EXPECT_NE(client_.Send(text), 0);
        EXPECT_TRUE(client_.WaitForText(reply)) << text << "\n" << sim_->Output();
    }

    TestClient client_;
    std::unique_ptr<ChildProcess> sim_;
};

TEST_F(SkypeSimTest, AnswersDiscoverWithAttachSuccessFromItsOwnWindow) {
    ASSERT_NO_FATAL_FAILURE(Attach());
    EXPECT_TRUE(Printed("discover from " + Hex(client_.Handle())));
    EXPECT_TRUE(Printed("attach-sent 0"));
    EXPECT_TRUE(Printed("api window " + Hex(client_.SkypeWindow())));
}

TEST_F(SkypeSimTest, AttachStatusIsConfigurable) {
    // Each case restarts the simulator and reuses the same client window; the status comes from an
    // option or from an --exec command.
    const std::vector<std::pair<std::string, LPARAM>> cases = {
        {"--attach 1", 1}, {"--attach 2", 2}, {"--exec \"attach 3\"", 3}};
    for (const auto& [arguments, status] : cases) {
        ASSERT_NO_FATAL_FAILURE(Start(arguments));
        client_.Discover();
        EXPECT_TRUE(client_.WaitForStatus(status)) << arguments << "\n" << sim_->Output();
        Stop();
    }
}

// With status 1 at first, "announce" makes the simulator send 0x8001, and "attachnow 0" then sends
// status 0.
TEST_F(SkypeSimTest, AnnouncesApiAvailableAndAttachesOnRequest) {
    ASSERT_NO_FATAL_FAILURE(Start("--attach 1"));
    client_.Discover();
    ASSERT_TRUE(client_.WaitForStatus(1));
    sim_->SendLine("announce");
    EXPECT_TRUE(client_.WaitForStatus(0x8001)) << sim_->Output();
    sim_->SendLine("attachnow 0");
    EXPECT_TRUE(client_.WaitForStatus(0)) << sim_->Output();
}

struct Exchange {
    const char* command;
    const char* reply;
};

class SkypeSimReplyTest : public SkypeSimTest, public ::testing::WithParamInterface<Exchange> {};

// Replies must arrive after the send has returned (not nested), as exactly the reply text plus one
// zero byte.
TEST_P(SkypeSimReplyTest, RepliesAfterTheCommandHasReturnedWithATerminatedText) {
    ASSERT_NO_FATAL_FAILURE(Attach());
    const Exchange& exchange = GetParam();
    Command(exchange.command, exchange.reply);
    const TestClient::Block& block = client_.Blocks()[client_.IndexOf(exchange.reply)];
    EXPECT_FALSE(block.nested);
    EXPECT_EQ(block.bytes, std::string(exchange.reply) + '\0'); // cbData = length + 1
    EXPECT_TRUE(Printed(std::string("recv ") + exchange.command));
    EXPECT_TRUE(Printed(std::string("send ") + exchange.reply));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SkypeSimReplyTest,
    ::testing::Values(Exchange{"PING", "PONG"}, Exchange{"NAME ZAF Didud", "OK"},
                      Exchange{"PROTOCOL 4", "PROTOCOL 4"}, Exchange{"PROTOCOL 3", "PROTOCOL 3"},
                      Exchange{"SET SILENT_MODE ON", "SILENT_MODE ON"},
                      Exchange{"SET SILENT_MODE OFF", "SILENT_MODE OFF"},
                      Exchange{"GET CALL 77 PARTNER_HANDLE", "ERROR 7 Invalid call id"},
                      Exchange{"SET CALL 1000 STATUS FINISHED", "CALL 1000 STATUS FINISHED"},
                      Exchange{"HELLO", "ERROR 2 Unknown command"}));

TEST_F(SkypeSimTest, ConfiguredProtocolReplacesTheClientsNumber) {
    ASSERT_NO_FATAL_FAILURE(Attach("--protocol 2"));
    // With --protocol 2 the simulator answers its own number even when the client asks for 4.
    Command("PROTOCOL 4", "PROTOCOL 2");
}

TEST_F(SkypeSimTest, RunsACallFromRoutingToRingingAndHangsItUp) {
    ASSERT_NO_FATAL_FAILURE(Attach("--ringdelay 50"));
    // Call ids start at 1000 here, and the next call gets 1001; RINGING follows after the 50 ms
    // ring delay.
    Command("CALL +33612345678", "CALL 1000 STATUS ROUTING");
    ASSERT_TRUE(client_.WaitForText("CALL 1000 STATUS RINGING")) << sim_->Output();
    // Block order is arrival order, so a lower index means the status came first.
    EXPECT_LT(client_.IndexOf("CALL 1000 STATUS ROUTING"),
              client_.IndexOf("CALL 1000 STATUS RINGING"));
    EXPECT_TRUE(Printed("recv CALL +33612345678"));
    Command("GET CALL 1000 PARTNER_HANDLE", "CALL 1000 PARTNER_HANDLE +33612345678");
    Command("SET CALL 1000 STATUS FINISHED", "CALL 1000 STATUS FINISHED");
    Command("GET CALL 1000 STATUS", "CALL 1000 STATUS FINISHED");
    Command("CALL +1234", "CALL 1001 STATUS ROUTING");
}

TEST_F(SkypeSimTest, AnsweredCallWithEarlyMediaReportsEachStatusInOrder) {
    ASSERT_NO_FATAL_FAILURE(
        Attach("--earlymedia --answer --ringdelay 20 --answerdelay 20 --callid 42"));
    Command("CALL +1234", "CALL 42 STATUS ROUTING");
    ASSERT_TRUE(client_.WaitForText("CALL 42 STATUS INPROGRESS")) << sim_->Output();
    const int early = client_.IndexOf("CALL 42 STATUS EARLYMEDIA");
    const int ringing = client_.IndexOf("CALL 42 STATUS RINGING");
    ASSERT_GE(early, 0);
    EXPECT_LT(early, ringing);
    EXPECT_LT(ringing, client_.IndexOf("CALL 42 STATUS INPROGRESS"));
}

TEST_F(SkypeSimTest, CallHungUpBeforeItRingsNeverRings) {
    // The 300 ms ring delay leaves time to finish the call first, and the simulator then drops the
    // pending RINGING.
    ASSERT_NO_FATAL_FAILURE(Attach("--ringdelay 300"));
    Command("CALL +1234", "CALL 1000 STATUS ROUTING");
    Command("SET CALL 1000 STATUS FINISHED", "CALL 1000 STATUS FINISHED");
    EXPECT_TRUE(Printed("drop CALL 1000 STATUS RINGING (call over)"));
    EXPECT_LT(client_.IndexOf("CALL 1000 STATUS RINGING"), 0);
}

TEST_F(SkypeSimTest, SyncModeSendsFinishedInsideTheClientsSend) {
    // With --sync the status reply arrives inside the client's send (nested), while PING's PONG
    // still comes afterwards.
    ASSERT_NO_FATAL_FAILURE(Attach("--sync"));
    Command("SET CALL 9 STATUS FINISHED", "CALL 9 STATUS FINISHED");
    EXPECT_TRUE(client_.Blocks()[client_.IndexOf("CALL 9 STATUS FINISHED")].nested);
    Command("PING", "PONG");
    EXPECT_FALSE(client_.Blocks()[client_.IndexOf("PONG")].nested);
}

TEST_F(SkypeSimTest, NoPongLeavesPingUnanswered) {
    ASSERT_NO_FATAL_FAILURE(Attach("--nopong"));
    EXPECT_NE(client_.Send("PING"), 0);
    Command("NAME x", "OK"); // replies go in order: a pong would have come first
    EXPECT_LT(client_.IndexOf("PONG"), 0);
    EXPECT_TRUE(Printed("no reply (pong off)"));
}

// The four commands yield 1 + 1 + 20 + 1 = 23 blocks in order; the final raw status is the one
// waited on, so all earlier blocks are in by then.
TEST_F(SkypeSimTest, FaultCommandsSendTheBlocksAsked) {
    ASSERT_NO_FATAL_FAILURE(Attach());
    sim_->SendLine("rawnozero PONG");
    sim_->SendLine("oversize 5000");
    sim_->SendLine("flood 20 CALLHISTORYCHANGED");
    sim_->SendLine("raw CALL 5 STATUS RINGING");
    ASSERT_TRUE(client_.WaitForText("CALL 5 STATUS RINGING")) << sim_->Output();
    const auto& blocks = client_.Blocks();
    ASSERT_EQ(blocks.size(), 23u);
    EXPECT_EQ(blocks[0].bytes, "PONG"); // cbData = 4, no zero byte
    // oversize 5000 sends 5000 bytes of text plus a zero: 5001 bytes, zero at index 5000.
    EXPECT_EQ(blocks[1].bytes.size(), 5001u);
    EXPECT_EQ(blocks[1].bytes.find('\0'), 5000u);
    for (std::size_t i = 2; i < 22; ++i) {
        EXPECT_EQ(blocks[i].Text(), "CALLHISTORYCHANGED");
    }
}

TEST_F(SkypeSimTest, ScriptRunsWithWaits) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    const std::string path = std::string(dir) + "skype-sim-test-script.txt";
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The comment line is skipped, "wait 200" pauses, and then the raw block is sent.
    std::fputs("# a comment\nwait 200\nraw CALL 1 STATUS MISSED\n", file);
    std::fclose(file);
    ASSERT_NO_FATAL_FAILURE(Attach("--script \"" + path + "\""));
    EXPECT_TRUE(client_.WaitForText("CALL 1 STATUS MISSED")) << sim_->Output();
    std::remove(path.c_str());
}

TEST_F(SkypeSimTest, QuitsOnCommandAndSurvivesTheEndOfStdin) {
    ASSERT_NO_FATAL_FAILURE(Start());
    sim_->SendLine("quit");
    // "quit" on stdin must end the process within the deadline.
    EXPECT_TRUE(sim_->WaitForExit(kDeadlineMs)) << sim_->Output();
}

} // namespace
