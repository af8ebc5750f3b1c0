// The SIP line end to end: the real didud.exe beside watcher-sim, and SIPp as the far end on
// 127.0.0.1 playing one scenario per test. The whole run is inside a network namespace with
// only loopback (see netns-run.sh). Each test arms the alert, ends the game and checks what
// SIPp saw (its scenario passes or fails on its own) and what the program logged.

#include "tests/e2e/e2e_kit.h"
#include "tests/sip_e2e/unix_peer.h"
#include "tools/demo/process_meter.h"

#include <dpapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace didud::sipe2e {
namespace {

using e2e::DidudRun;
using e2e::ReplyTimeoutMs;
using e2e::StartTimeoutMs;

constexpr const char* kServer = "127.0.0.1:5070";
constexpr const char* kPassword = "far-secret";
constexpr DWORD kRingMs = 2000;
constexpr int kScenarioEnded = 97;
// From the game's end to the last message of the call on the wire, on a loaded machine.
constexpr DWORD kCallOverTimeoutMs = 30000;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The password sealed for this user, as the options dialog would store it.
std::string SealedHex(const std::string& clear) {
    DATA_BLOB in{static_cast<DWORD>(clear.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

bool SetBinarySetting(const std::string& name, const std::string& bytes) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, drive::SettingsKeyPath, 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = RegSetValueExA(key, name.c_str(), 0, REG_BINARY,
                                   reinterpret_cast<const BYTE*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The start lines of the messages in a SIPp trace, each with the time it was logged.
struct TracedMessage {
    double seconds;
    std::string startLine;
};
std::vector<TracedMessage> Messages(const std::string& trace) {
    std::vector<TracedMessage> messages;
    static const std::regex stamp(R"(^-+ \d{4}-\d\d-\d\d\s+(\d\d):(\d\d):(\d\d\.\d+))");
    static const std::regex start(R"(^(SIP/2\.0 \d{3}.*|[A-Z]+ sip:.* SIP/2\.0)\r?$)");
    double now = 0;
    std::istringstream in(trace);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, stamp)) {
            now = std::stoi(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stod(m[3]);
        } else if (std::regex_match(line, m, start)) {
            std::string text = m[1];
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            messages.push_back({now, text});
        }
    }
    return messages;
}

int Count(const std::vector<TracedMessage>& messages, const std::string& prefix) {
    int n = 0;
    for (const auto& m : messages) {
        n += m.startLine.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

std::optional<double> FirstTime(const std::vector<TracedMessage>& messages,
                                const std::string& prefix) {
    for (const auto& m : messages) {
        if (m.startLine.rfind(prefix, 0) == 0) {
            return m.seconds;
        }
    }
    return std::nullopt;
}

class SippTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        watcher_ =
            drive::ChildProcess::Start(drive::BesideThisProgram("watcher-sim.exe")).release();
        if (watcher_ != nullptr && !watcher_->WaitForLine("ready", StartTimeoutMs)) {
            std::unique_ptr<drive::ChildProcess> owner(watcher_);
            watcher_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (watcher_ != nullptr) {
            watcher_->QuitOrKill("quit", 5000);
        }
        std::unique_ptr<drive::ChildProcess> owner(watcher_);
        watcher_ = nullptr;
    }

    void SetUp() override {
        scratch_ = Env("DIDUD_SIP_SCRATCH");
        scenarios_ = Env("DIDUD_SIP_SCENARIOS");
        ASSERT_FALSE(scratch_.empty()) << "run through tests/sip_e2e/netns-run.sh";
        ASSERT_NE(watcher_, nullptr) << "watcher-sim did not start";
        dir_ = drive::ScratchDir::WithProgram("didud-sip-e2e");
        ASSERT_NE(dir_, nullptr);
    }

    void TearDown() override {
        if (run_ && main_ != nullptr) {
            run_->CloseWithButton(main_);
        }
        if (HasFailure()) {
            ADD_FAILURE() << "didud's log:\n"
                          << drive::ReadWholeFile(dir_->File("log.txt")).value_or("(none)")
                          << "\nSIPp:\n"
                          << (sipp_ ? sipp_->Output() : "") << "\n"
                          << Trace();
        }
        run_.reset();
        sipp_.reset();
        dir_.reset();
    }

    std::string Trace() const { return sipp_ ? ReadText(sipp_->Base() + ".msg") : ""; }

    // SIPp plays `scenario` on 127.0.0.1:5070; `extra` adds command-line options.
    void StartSipp(const std::string& scenario, const std::string& extra = {}) {
        const std::string name = scenario.substr(0, scenario.find('.'));
        const std::string base = scratch_ + "/" + name;
        sipp_ = UnixPeer::Start(scratch_, name,
                                "sipp -sf '" + scenarios_ + "/" + scenario +
                                    "' -i 127.0.0.1 -p 5070 -nostdin -timeout 60 -trace_msg "
                                    "-message_file '" +
                                    base + ".msg' " + extra);
        ASSERT_NE(sipp_, nullptr);
    }

    // didud.exe on the SIP line at 127.0.0.1:5070, checked by OPTIONS (no registration).
    // A game in progress in the watcher.
    void GameRuns() {
        watcher_->SendLine("address 10.0.0.7:27015");
        watcher_->SendLine("state In game");
        watcher_->SendLine("enable");
        watcher_->SkipToEnd();
    }

    void StartDidud() {
        GameRuns();
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kRingMs));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("SipServer", std::string(kServer)));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
        ASSERT_TRUE(drive::SetSetting("SipRegister", DWORD{0}));
        const std::string sealed = SealedHex(kPassword);
        ASSERT_FALSE(sealed.empty());
        ASSERT_TRUE(SetBinarySetting("SipPassword", sealed));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        EXPECT_TRUE(drive::WaitUntil(
            [this] { return drive::ControlText(main_, IDC_MAIN_SKYPE_CAPTION) == "SIP :"; },
            ReplyTimeoutMs));
        ASSERT_TRUE(drive::WaitUntil(
            [this] {
                return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS) == "ready" &&
                       drive::IsControlEnabled(main_, IDC_MAIN_DIDUD);
            },
            StartTimeoutMs))
            << "status: " << drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS);
    }

    // Arms the alert and ends the game: the call goes out.
    void AlertNow() {
        ASSERT_TRUE(drive::ClickButton(main_, IDC_MAIN_DIDUD));
        watcher_->SkipToEnd();
        watcher_->SendLine("disable");
        ASSERT_TRUE(watcher_->WaitForLine("1010 disabled", ReplyTimeoutMs));
    }

    // The scenario's end. Each scenario stops SIPp at once when its call has gone through every
    // step it expects; SIPp then exits with its code for an end asked by the scenario (97).
    // A missing or unexpected message leaves it waiting (or failing) instead.
    void ExpectScenarioPassed(DWORD timeoutMs = 20000) {
        const auto code = sipp_->WaitForExit(timeoutMs);
        ASSERT_TRUE(code.has_value()) << "SIPp still waits";
        EXPECT_EQ(*code, kScenarioEnded);
    }

    std::string Log() const { return drive::ReadWholeFile(dir_->File("log.txt")).value_or(""); }
    // The program has handled everything that reached it so far (a last response, and the
    // call's end it then reports to itself) once it has read the watcher again: its timers run
    // only while no posted message waits before them.
    void CatchUp() {
        const std::string state = "Check " + std::to_string(++catchUps_);
        watcher_->SendLine("state " + state);
        EXPECT_TRUE(drive::WaitUntil(
            [&] { return drive::ControlText(main_, IDC_MAIN_GAME_STATE) == state; },
            ReplyTimeoutMs));
    }
    // The program writes its log in blocks: the whole of it is there once the program closed.
    // What it is still busy with when "Close" is clicked is left out, so it catches up first.
    void Close() {
        if (run_ && main_ != nullptr) {
            CatchUp();
            EXPECT_TRUE(run_->CloseWithButton(main_));
        }
        main_ = nullptr;
    }
    bool Logged(const std::string& text) {
        Close();
        return Log().find(text) != std::string::npos;
    }

    void Run(const std::string& scenario, const std::string& extra = {}) {
        StartSipp(scenario, extra);
        StartDidud();
        AlertNow();
    }

    static drive::ChildProcess* watcher_;
    std::string scratch_;
    std::string scenarios_;
    std::unique_ptr<drive::ScratchDir> dir_;
    std::unique_ptr<DidudRun> run_;
    HWND main_ = nullptr;
    int catchUps_ = 0;
    std::unique_ptr<UnixPeer> sipp_;
};

drive::ChildProcess* SippTest::watcher_ = nullptr;

// Rings, and is cancelled the ring time after the first 180.
TEST_F(SippTest, RingingIsCancelledAfterTheRingTime) {
    Run("ring_cancel.xml");
    ExpectScenarioPassed();
    const auto messages = Messages(Trace());
    const auto ringing = FirstTime(messages, "SIP/2.0 180");
    const auto cancel = FirstTime(messages, "CANCEL ");
    ASSERT_TRUE(ringing && cancel);
    const double ringSeconds = *cancel - *ringing;
    EXPECT_GT(ringSeconds, kRingMs / 1000.0 - 0.2);
    EXPECT_LT(ringSeconds, kRingMs / 1000.0 + 1.5);
    EXPECT_EQ(Count(messages, "INVITE "), 1);
    EXPECT_TRUE(Logged("Skype.CallInfo : RINGING"));
    EXPECT_TRUE(Logged("Skype.CallInfo : FINISHED"));
}

TEST_F(SippTest, EarlyMediaStartsTheRingTimeToo) {
    Run("early_media_cancel.xml");
    // SIPp takes its time to leave after a session progress with SDP.
    ExpectScenarioPassed(40000);
    EXPECT_TRUE(Logged("Skype.CallInfo : EARLYMEDIA"));
    EXPECT_TRUE(Logged("Skype.CallInfo : FINISHED"));
}

TEST_F(SippTest, A401ChallengeIsAnsweredWithTheRightDigest) {
    Run("auth_401.xml");
    ExpectScenarioPassed(); // SIPp checked the Authorization header itself
    const auto messages = Messages(Trace());
    EXPECT_EQ(Count(messages, "INVITE "), 2);
    EXPECT_EQ(Log().find(kPassword), std::string::npos) << "the password is never logged";
}

TEST_F(SippTest, A407ChallengeIsAnsweredWithProxyAuthorization) {
    Run("auth_407.xml");
    ExpectScenarioPassed();
    const std::string trace = Trace();
    const auto header = trace.find("Proxy-Authorization: Digest");
    ASSERT_NE(header, std::string::npos);
    const std::string line = trace.substr(header, trace.find('\n', header) - header);
    for (const char* part : {"username=\"didud\"", "realm=\"far.example\"", "qop=auth",
                             "opaque=\"op4que-7\"", "nc=00000001", "cnonce=", "response="}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
}

TEST_F(SippTest, AnAnsweredCallIsAcknowledgedAndHungUpAtOnce) {
    Run("answer_bye.xml");
    ExpectScenarioPassed();
    EXPECT_TRUE(Logged("Skype.CallInfo : INPROGRESS"));
}

// Final refusals: each ends the call with its status word; SIPp gets its ACK.
TEST_F(SippTest, FinalRefusalsEndTheCallWithTheirStatus) {
    const struct {
        const char* code;
        const char* status;
    } cases[] = {{"486", "BUSY"},
                 {"603", "REFUSED"},
                 {"403", "REFUSED"},
                 {"404", "FAILED"},
                 {"503", "FAILED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Run(std::string("final_") + c.code + ".xml");
        ExpectScenarioPassed();
        EXPECT_TRUE(Logged(std::string("Skype.CallInfo : ") + c.status));
        Close();
        run_.reset();
        sipp_.reset();
        if (HasFailure()) {
            return;
        }
    }
}

// The CANCEL's 200 ends its retransmissions; the crossing 200 is ACKed, then the BYE goes once.
TEST_F(SippTest, ACancelCrossingTheAnswerIsFollowedByAckAndBye) {
    Run("cancel_crosses_ok.xml");
    ExpectScenarioPassed();
    const auto messages = Messages(Trace());
    EXPECT_EQ(Count(messages, "CANCEL "), 1);
    EXPECT_EQ(Count(messages, "ACK "), 1);
    EXPECT_EQ(Count(messages, "BYE "), 1);
    EXPECT_TRUE(Logged("Skype.CallInfo : FINISHED"));
}

TEST_F(SippTest, TheFarEndHangingUpIsAnswered) {
    Run("far_end_bye.xml");
    ExpectScenarioPassed();
}

// Nothing answers: the INVITE is sent again with Timer A doubling from 500 ms until Timer B
// gives up at 32 s; no CANCEL goes out for a call that never had a provisional response.
TEST_F(SippTest, NoAnswerRetransmitsThenGivesUpWithoutCancel) {
    Run("no_answer.xml");
    ExpectScenarioPassed(45000);
    const auto messages = Messages(Trace());
    EXPECT_EQ(Count(messages, "INVITE "), 7);
    EXPECT_EQ(Count(messages, "CANCEL "), 0);
    // The program's safety hang-up came first (30 s): the call is over, as asked, at Timer B.
    EXPECT_TRUE(Logged("No answer from 127.0.0.1:5070"));
    EXPECT_TRUE(Logged("Skype.CallInfo : FINISHED"));
}

// Lines as they first appear in the program's log and in the peers' outputs, each stamped with
// the time it was seen (polled every 50 ms): the alert's story as a timeline.
class Timeline {
public:
    using Reader = std::function<std::string()>;
    using Filter = std::function<bool(const std::string&)>;

    void Add(std::string who, Reader read, Filter keep) {
        sources_.push_back({std::move(who), std::move(read), std::move(keep), 0});
    }
    void Start() {
        start_ = drive::SecondsSinceStart();
        for (Source& source : sources_) {
            source.seen = CountLines(source.read());
        }
    }
    void Mark(const std::string& what) { entries_.push_back({Now(), "test", what}); }
    // Polls until `done` holds or the time is up; true when it held.
    bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs) {
        return drive::WaitUntil(
            [&] {
                Poll();
                return done();
            },
            timeoutMs);
    }
    bool Saw(const std::string& who, const std::string& text) const {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.who == who && e.text.find(text) != std::string::npos;
        });
    }
    std::string Text() const {
        std::ostringstream out;
        for (const Entry& e : entries_) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%7.2f s  ", e.seconds);
            out << stamp << e.who << std::string(10 - std::min<std::size_t>(e.who.size(), 9), ' ')
                << e.text << "\n";
        }
        return out.str();
    }

private:
    struct Source {
        std::string who;
        Reader read;
        Filter keep;
        std::size_t seen;
    };
    struct Entry {
        double seconds;
        std::string who;
        std::string text;
    };
    double Now() const { return drive::SecondsSinceStart() - start_; }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        return lines;
    }
    // Only whole lines count: the last one may still be being written.
    static std::vector<std::string> WholeLines(const std::string& text) {
        const auto end = text.rfind('\n');
        return end == std::string::npos ? std::vector<std::string>{}
                                        : Lines(text.substr(0, end + 1));
    }
    static std::size_t CountLines(const std::string& text) { return WholeLines(text).size(); }
    void Poll() {
        for (Source& source : sources_) {
            const auto lines = WholeLines(source.read());
            for (std::size_t i = source.seen; i < lines.size(); ++i) {
                if (source.keep(lines[i])) {
                    entries_.push_back({Now(), source.who, lines[i]});
                }
            }
            source.seen = std::max(source.seen, lines.size());
        }
    }

    std::vector<Source> sources_;
    std::vector<Entry> entries_;
    double start_ = 0;
};

bool Contains(const std::string& line, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return line.find(w) != std::string::npos; });
}

// The provider and the phone: kamailio on 127.0.0.1:5080 asks for digest credentials for
// REGISTER (401) and INVITE (407); baresip is the user's mobile, registered there as "mobile".
// ZAF Didud registers as "didud" and its call for the game's end rings baresip.
class ProviderTest : public SippTest {
protected:
    void StartProvider(bool autoAnswer) {
        const std::string dir = scratch_ + "/provider";
        CreateDirectoryA(WindowsPath(dir).c_str(), nullptr);
        std::string config = ReadText(Env("DIDUD_SIP_PEERS") + "/kamailio.cfg");
        ASSERT_FALSE(config.empty());
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"SIP_PORT", "5080"},
                                       {"CTL_SOCKET", dir + "/kamailio.ctl"},
                                       {"DIDUD_PASSWORD", "didud-secret"}}) {
            for (auto at = config.find(from); at != std::string::npos; at = config.find(from)) {
                config.replace(at, from.size(), to);
            }
        }
        WriteFile(dir + "/kamailio.cfg", config);
        kamailio_ =
            UnixPeer::Start(dir, "kamailio", "kamailio -f '" + dir + "/kamailio.cfg' -E -DD");
        ASSERT_NE(kamailio_, nullptr);

        const std::string phone = dir + "/phone";
        CreateDirectoryA(WindowsPath(phone).c_str(), nullptr);
        std::string baresip = ReadText(Env("DIDUD_SIP_PEERS") + "/baresip.config");
        ASSERT_FALSE(baresip.empty());
        for (auto at = baresip.find("PHONE_DIR"); at != std::string::npos;
             at = baresip.find("PHONE_DIR")) {
            baresip.replace(at, 9, phone);
        }
        WriteFile(phone + "/config", baresip);
        WriteFile(phone + "/accounts",
                  std::string("<sip:mobile@127.0.0.1:5080>;auth_pass=mobile-secret;regint=60;") +
                      "answermode=" + (autoAnswer ? "auto" : "manual") + "\n");
        phone_ = UnixPeer::Start(dir, "baresip", "baresip -f '" + phone + "' -v < /dev/null");
        ASSERT_NE(phone_, nullptr);
        // Callable once the provider holds its registration (kamailio's own line).
        ASSERT_TRUE(kamailio_->WaitForOutput("kamailio: registered mobile ", 15000))
            << phone_->Output() << kamailio_->Output();
    }

    // The methods of the requests the program sent, in the order kamailio logged them ("in
    // <method> <uri> from <address> cseq <n>"); the phone sends from 127.0.0.1:5090, every
    // other sender is the program.
    std::vector<std::string> ProgramRequests() const {
        std::vector<std::string> methods;
        std::istringstream in(kamailio_->Output());
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find("kamailio: in ");
            if (at == std::string::npos ||
                line.find(" from 127.0.0.1:5090 ") != std::string::npos) {
                continue;
            }
            const auto method = at + 13;
            methods.push_back(line.substr(method, line.find(' ', method) - method));
        }
        return methods;
    }

    // True when kamailio relayed a response with `code` to `method` from the phone.
    bool PhoneReplied(const std::string& code, const std::string& method) const {
        const std::regex reply("kamailio: reply " + code + " .* for " + method +
                               " from 127\\.0\\.0\\.1:5090");
        return std::regex_search(kamailio_->Output(), reply);
    }

    // True when, after the program's last INVITE, kamailio got `methods` from it in this order.
    bool ProgramSentAfterItsInvite(std::initializer_list<const char*> methods) const {
        const auto sent = ProgramRequests();
        const auto lastInvite = std::find(sent.rbegin(), sent.rend(), "INVITE");
        if (lastInvite == sent.rend()) {
            return false;
        }
        auto next = lastInvite.base();
        for (const char* method : methods) {
            next = std::find(next, sent.end(), method);
            if (next == sent.end()) {
                return false;
            }
            ++next;
        }
        return true;
    }

    void StartRegisteredDidud() {
        GameRuns();
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kRingMs));
        ASSERT_TRUE(drive::SetSetting("debugmode", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
        ASSERT_TRUE(drive::SetSetting("SipServer", std::string("127.0.0.1:5080")));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
        ASSERT_TRUE(SetBinarySetting("SipPassword", SealedHex("didud-secret")));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
        ASSERT_TRUE(drive::WaitUntil(
            [this] {
                return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS) == "ready" &&
                       drive::IsControlEnabled(main_, IDC_MAIN_DIDUD);
            },
            StartTimeoutMs))
            << "status: " << drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS);
    }

    void TearDown() override {
        if (HasFailure()) {
            ADD_FAILURE() << "baresip:\n"
                          << (phone_ ? phone_->Output() : "") << "\nkamailio:\n"
                          << (kamailio_ ? kamailio_->Output() : "");
        }
        SippTest::TearDown();
        phone_.reset();
        kamailio_.reset();
    }

    static void WriteFile(const std::string& unixPath, const std::string& text) {
        std::ofstream(WindowsPath(unixPath), std::ios::binary) << text;
    }

    std::unique_ptr<UnixPeer> kamailio_;
    std::unique_ptr<UnixPeer> phone_;
};

TEST_F(ProviderTest, TheAlertRingsThePhoneForTheRingTimeUnanswered) {
    StartProvider(false);
    StartRegisteredDidud();
    Timeline timeline;
    timeline.Add(
        "didud", [this] { return Log(); },
        [](const std::string& l) {
            return Contains(l, {"SIP ", "Skype.CallInfo", "Tmr.", "Alertcb"});
        });
    timeline.Add(
        "kamailio", [this] { return kamailio_->Output(); },
        [](const std::string& l) { return Contains(l, {"kamailio: "}); });
    timeline.Add(
        "baresip", [this] { return phone_->Output(); },
        [](const std::string& l) {
            return Contains(
                l, {"Incoming call", "session closed", "Call established", "call: ", "terminated"});
        });
    timeline.Start();
    timeline.Mark("the alert is armed and the game ends");
    AlertNow();
    // The call is over on the wire once the program has ACKed the final response to its
    // cancelled INVITE (the 487 the phone sent through kamailio).
    EXPECT_TRUE(timeline.PollUntil(
        [&] {
            return ProgramSentAfterItsInvite({"CANCEL", "ACK"});
        },
        kCallOverTimeoutMs));
    // The program's last lines reach its log when it closes.
    Close();
    timeline.PollUntil([&] { return timeline.Saw("didud", "Exiting the program"); }, 3000);
    EXPECT_TRUE(PhoneReplied("180", "INVITE"));
    EXPECT_TRUE(timeline.Saw("didud", "Skype.CallInfo : RINGING"));
    EXPECT_TRUE(timeline.Saw("didud", "over: Rang for 2 s and hung up"));
    EXPECT_FALSE(PhoneReplied("200", "INVITE")) << "nobody answered";
    EXPECT_EQ(Log().find("didud-secret"), std::string::npos) << "the password is never logged";
    if (!Env("DIDUD_SIP_TIMELINE").empty() || HasFailure()) {
        std::printf("\nThe alert through the SIP line (kamailio as the provider, baresip as the "
                    "phone):\n%s\n",
                    timeline.Text().c_str());
    }
}

TEST_F(ProviderTest, AnAutoAnsweringPhoneIsHungUpAtOnce) {
    StartProvider(true);
    StartRegisteredDidud();
    AlertNow();
    // The phone's answer went through kamailio; the program ACKed it and hung up at once. The
    // phone's own account of the call may come later than the hang-up, or not at all.
    ASSERT_TRUE(drive::WaitUntil(
        [&] {
            return ProgramSentAfterItsInvite({"ACK", "BYE"});
        },
        kCallOverTimeoutMs));
    EXPECT_TRUE(PhoneReplied("200", "INVITE")) << "answered";
    EXPECT_TRUE(Logged("Skype.CallInfo : INPROGRESS"));
    EXPECT_TRUE(Logged("SIP sent BYE"));
}

// Figures for the SIP line, printed and never judged (run by scripts/bench.sh, not by ctest):
// the delay from the game's end to the INVITE on the wire and the ring time from the first 180
// to the CANCEL over a run of alerts, then the idle CPU time of the program on the SIP line
// (registered, with its refreshes and OPTIONS) against the same on Skype.
class SipBench : public SippTest {
protected:
    static constexpr DWORD kBenchRingMs = 1000;

    // The measured stretch of each mode: a minute, or DIDUD_SIP_BENCH_IDLE seconds (at most 600).
    static DWORD IdleSeconds() {
        const int n = std::atoi(Env("DIDUD_SIP_BENCH_IDLE").c_str());
        return n > 0 && n <= 600 ? static_cast<DWORD>(n) : 60;
    }

    static int Alerts() {
        const int n = std::atoi(Env("DIDUD_SIP_BENCH_ALERTS").c_str());
        return n > 0 && n <= 20 ? n : 20;
    }

    static void PrintFigures(const char* what, std::vector<double> ms) {
        if (ms.empty()) {
            std::printf("  %-40s no figures\n", what);
            return;
        }
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        const double p95 = ms[std::min(ms.size() - 1, (ms.size() * 95 + 99) / 100 - 1)];
        std::printf("  %-40s median %7.1f ms   p95 %7.1f ms   min %7.1f ms   max %7.1f ms   "
                    "(n=%d)\n",
                    what, median, p95, ms.front(), ms.back(), static_cast<int>(ms.size()));
    }

    // The watcher's own stamp ("hh:mm:ss.mmm ...") of a line, in seconds since midnight.
    static std::optional<double> StampSeconds(const std::string& line) {
        static const std::regex stamp(R"(^(\d\d):(\d\d):(\d\d\.\d+) )");
        std::smatch m;
        if (!std::regex_search(line, m, stamp)) {
            return std::nullopt;
        }
        return std::stoi(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stod(m[3]);
    }

    void SetUpDidud(DWORD phoneLine) {
        ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
        ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
        ASSERT_TRUE(drive::SetSetting("RingingDuration", kBenchRingMs));
        ASSERT_TRUE(drive::SetSetting("PhoneLine", phoneLine));
        ASSERT_TRUE(drive::SetSetting("SipServer", std::string(kServer)));
        ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
        ASSERT_TRUE(drive::SetSetting("SipRegister", DWORD{1}));
        ASSERT_TRUE(SetBinarySetting("SipPassword", SealedHex(kPassword)));
        run_ = std::make_unique<DidudRun>(*dir_);
        ASSERT_TRUE(run_->Started());
        main_ = run_->WaitForMainWindow();
        ASSERT_NE(main_, nullptr);
    }

    // The CPU time (user + kernel) didud.exe spends over IdleSeconds(), in ms.
    double IdleCpuMs() {
        demo::ProcessMeter meter(run_->Process().ProcessHandle(), dir_->File("didud.exe"));
        const auto before = meter.Cpu();
        Sleep(IdleSeconds() * 1000); // the measured stretch itself, not a wait for a condition
        const auto after = meter.Cpu();
        if (!meter.FromLinux()) {
            std::printf("  (times from GetProcessTimes: the Linux process was not found)\n");
        }
        return (after.userMs - before.userMs) + (after.kernelMs - before.kernelMs);
    }
};

TEST_F(SipBench, DISABLED_CallDelayAndRingTime) {
    const int alerts = Alerts();
    StartSipp("bench_ring_cancel.xml", "-timeout 400");
    GameRuns();
    ASSERT_TRUE(drive::DeleteSettingsKey() || !drive::KeyExists(drive::SettingsKeyPath));
    ASSERT_TRUE(drive::SetSetting("PhoneNumber", std::string("33 6 12 34 56 78")));
    ASSERT_TRUE(drive::SetSetting("RingingDuration", kBenchRingMs));
    ASSERT_TRUE(drive::SetSetting("PhoneLine", DWORD{1}));
    ASSERT_TRUE(drive::SetSetting("SipServer", std::string(kServer)));
    ASSERT_TRUE(drive::SetSetting("SipUser", std::string("didud")));
    ASSERT_TRUE(drive::SetSetting("SipRegister", DWORD{0}));
    ASSERT_TRUE(SetBinarySetting("SipPassword", SealedHex(kPassword)));
    run_ = std::make_unique<DidudRun>(*dir_);
    ASSERT_TRUE(run_->Started());
    main_ = run_->WaitForMainWindow();
    ASSERT_NE(main_, nullptr);

    std::vector<double> gameEnds;
    int done = 0;
    for (int i = 0; i < alerts; ++i) {
        GameRuns();
        if (!drive::WaitUntil(
                [this] {
                    return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS) == "ready" &&
                           drive::IsControlEnabled(main_, IDC_MAIN_DIDUD) &&
                           !drive::IsChecked(main_, IDC_MAIN_DIDUD);
                },
                StartTimeoutMs)) {
            std::printf("  alert %d: the line was not ready (status: %s)\n", i + 1,
                        drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS).c_str());
            break;
        }
        ASSERT_TRUE(drive::ClickButton(main_, IDC_MAIN_DIDUD));
        // Arming follows a poll closely: the pause moves the game's end across the 500 ms poll.
        Sleep(static_cast<DWORD>((i * 97) % 500));
        watcher_->SkipToEnd();
        const std::size_t from = watcher_->Cursor();
        watcher_->SendLine("disable");
        if (!watcher_->WaitForLine("1010 disabled", ReplyTimeoutMs)) {
            break;
        }
        const auto lines = watcher_->Lines();
        for (std::size_t l = from; l < lines.size(); ++l) {
            if (lines[l].text.find("1010 disabled") != std::string::npos) {
                if (const auto at = StampSeconds(lines[l].text)) {
                    gameEnds.push_back(*at);
                }
                break;
            }
        }
        // Over once SIPp has the call's ACK (its trace is written as messages go).
        const bool over =
            drive::WaitUntil([this, i] { return Count(Messages(Trace()), "ACK ") > i; }, 15000);
        if (!over) {
            std::printf("  alert %d: no ACK on the wire within 15 s\n", i + 1);
            break;
        }
        ++done;
    }
    Close();
    sipp_->Stop();
    sipp_->WaitForExit(10000);

    // The i-th INVITE, 180 and CANCEL on the wire belong to the i-th alert.
    const auto messages = Messages(Trace());
    const auto times = [&messages](const std::string& prefix) {
        std::vector<double> at;
        for (const auto& m : messages) {
            if (m.startLine.rfind(prefix, 0) == 0) {
                at.push_back(m.seconds);
            }
        }
        return at;
    };
    const auto invites = times("INVITE ");
    const auto ringings = times("SIP/2.0 180");
    const auto cancels = times("CANCEL ");
    std::vector<double> callDelays, ringTimes;
    for (std::size_t i = 0; i < gameEnds.size() && i < invites.size(); ++i) {
        callDelays.push_back((invites[i] - gameEnds[i]) * 1000.0);
    }
    for (std::size_t i = 0; i < ringings.size() && i < cancels.size(); ++i) {
        ringTimes.push_back((cancels[i] - ringings[i]) * 1000.0);
    }
    std::printf("\nSIP line: %d alerts through SIPp on 127.0.0.1 (RingingDuration %lu ms); on the "
                "wire %d INVITE, %d 180, %d CANCEL\n",
                done, static_cast<unsigned long>(kBenchRingMs), static_cast<int>(invites.size()),
                static_cast<int>(ringings.size()), static_cast<int>(cancels.size()));
    if (alerts < 20) {
        std::printf("  (fewer than 20 alerts: DIDUD_SIP_BENCH_ALERTS=%d)\n", alerts);
    }
    PrintFigures("game end -> INVITE on the wire", callDelays);
    PrintFigures("first 180 -> CANCEL (ring time 1000 ms)", ringTimes);
    std::vector<double> overshoot;
    for (double t : ringTimes) {
        overshoot.push_back(t - kBenchRingMs);
    }
    PrintFigures("CANCEL after the ring time by", overshoot);
    std::fflush(stdout);
}

TEST_F(SipBench, DISABLED_IdleCpuSipAgainstSkype) {
    // SIP: registered at SIPp (60 s granted, so a refresh falls in the minute), OPTIONS answered.
    StartSipp("bench_registrar.xml", "-timeout 300");
    GameRuns();
    SetUpDidud(1);
    ASSERT_TRUE(drive::WaitUntil(
        [this] { return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS) == "ready"; },
        StartTimeoutMs))
        << "status: " << drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS);
    const std::size_t tracedBefore = Messages(ReadText(sipp_->Base() + ".msg")).size();
    const double sipMs = IdleCpuMs();
    const std::size_t tracedAfter = Messages(ReadText(sipp_->Base() + ".msg")).size();
    Close();
    sipp_->Stop();
    sipp_->WaitForExit(10000);
    const auto messages = Messages(Trace());
    int registers = 0;
    int options = 0;
    for (std::size_t i = tracedBefore; i < tracedAfter && i < messages.size(); ++i) {
        registers += messages[i].startLine.rfind("REGISTER ", 0) == 0 ? 1 : 0;
        options += messages[i].startLine.rfind("OPTIONS ", 0) == 0 ? 1 : 0;
    }
    run_.reset();

    // Skype: the same program beside skype-sim.
    std::unique_ptr<drive::ChildProcess> skype =
        drive::ChildProcess::Start(drive::BesideThisProgram("skype-sim.exe"));
    ASSERT_NE(skype, nullptr);
    ASSERT_TRUE(skype->WaitForLine("ready", StartTimeoutMs));
    SetUpDidud(0);
    const bool running = drive::WaitUntil(
        [this] { return drive::ControlText(main_, IDC_MAIN_SKYPE_STATUS) == "running"; },
        StartTimeoutMs);
    const double skypeMs = IdleCpuMs();
    Close();
    skype->QuitOrKill("quit", 5000);

    std::printf("\nIdle CPU time of didud.exe over %lu s (game in progress, alert not armed):\n",
                static_cast<unsigned long>(IdleSeconds()));
    std::printf("  %-40s %8.1f ms  (%.3f %% of one core; on the wire meanwhile: %d REGISTER, "
                "%d OPTIONS)\n",
                "SIP line (registered at 127.0.0.1)", sipMs, sipMs / (IdleSeconds() * 10.0),
                registers, options);
    std::printf("  %-40s %8.1f ms  (%.3f %% of one core)%s\n", "Skype (skype-sim)", skypeMs,
                skypeMs / (IdleSeconds() * 10.0), running ? "" : "  [Skype never went running]");
    if (skypeMs > 0) {
        std::printf("  %-40s %8.2f\n", "SIP / Skype", sipMs / skypeMs);
    }
    std::fflush(stdout);
}

} // namespace
} // namespace didud::sipe2e
