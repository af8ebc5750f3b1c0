/*
 * Runs the simulated client behind a hidden top-level window. It answers the discover broadcast
 * with an attach message, reads command texts from WM_COPYDATA, asks the Responder for replies and
 * sends them back by WM_COPYDATA. Each reply takes one of three routes: sent at once inside the
 * client's send, queued in outgoing_ and sent by Flush when a posted message arrives, or held in
 * scheduled_ until one timer makes it due. Typed and scripted lines run through Execute on two
 * CommandQueues whose timers share this window.
 */
#include "tools/skype-sim/skype_sim.h"

#include "tools/simkit/event_log.h"
#include "tools/simkit/words.h"

#include <cstdio>
#include <cstring>

namespace skypesim {
namespace {

constexpr UINT kStdinMessage = WM_APP + 1;
constexpr UINT kFlushMessage = WM_APP + 2;
// Each queue owns one timer id so that OnTimer can tell them apart; the scheduler uses the third
// id.
constexpr UINT_PTR kScriptTimer = 1;
constexpr UINT_PTR kStdinTimer = 2;
constexpr UINT_PTR kSchedulerTimer = 3;
constexpr LPARAM kApiAvailable = 0x8001;
// One hour is the bound for ringdelay, answerdelay, sendtimeout and hang, and it fits a UINT
// timeout.
constexpr long long kMaxDelayMs = 3600LL * 1000;
// 16 MiB is the bound for oversize, which still fits the DWORD cbData.
constexpr long long kMaxOversize = 16LL * 1024 * 1024;
constexpr long long kMaxFlood = 100000;
constexpr std::size_t kShownBytes = 80;

const char* AttachMeaning(LPARAM status) {
    switch (status) {
    case 0:
        return "attach succeeded";
    case 1:
        return "attach pending";
    case 2:
        return "attach refused";
    case 3:
        return "API not available";
    case kApiAvailable:
        return "API available";
    default:
        return "unknown status";
    }
}

// Long texts are shown cut, with their length.
std::string Shown(const std::string& text) {
    // A 200-byte text shows its first 80 bytes, escaped, followed by "... (200 bytes)". Escaping
    // can make the shown part longer than 80 characters.
    if (text.size() <= kShownBytes) {
        return simkit::Printable(text);
    }
    return simkit::Printable(std::string_view(text).substr(0, kShownBytes)) + "... (" +
           std::to_string(text.size()) + " bytes)";
}

std::string HandleText(HWND hwnd) {
    return simkit::Hex(reinterpret_cast<UINT_PTR>(hwnd));
}

std::optional<long long> Milliseconds(std::string_view text) {
    const auto ms = simkit::ParseNumber(text);
    // Accepts 0 to 3600000; negative and larger values give nullopt.
    if (!ms || *ms < 0 || *ms > kMaxDelayMs) {
        return std::nullopt;
    }
    return ms;
}

} // namespace

SkypeSim::SkypeSim() {
    // Binds the queues' callback to Execute on this object. Both queues and FeedCommands are given
    // executor_.
    executor_ = [this](std::string_view line) { return Execute(line); };
}

SkypeSim::~SkypeSim() {
    // Set before the window is destroyed. The WM_DESTROY that follows then finds quitting_ already
    // set, so Quit posts no WM_QUIT and Flush sends nothing more.
    quitting_ = true;
    api_.reset();
}

bool SkypeSim::Start(const std::vector<std::string>& startCommands,
                     const std::vector<std::string>& scriptLines) {
    // Registered by name, so every process that registers these names gets the same message ids.
    attachMessage_ = RegisterWindowMessageA("SkypeControlAPIAttach");
    discoverMessage_ = RegisterWindowMessageA("SkypeControlAPIDiscover");
    if (attachMessage_ == 0 || discoverMessage_ == 0) {
        simkit::PrintEvent("error: cannot register the window messages");
        return false;
    }
    // A hidden top-level window, not a message-only one: the discover broadcast reaches only
    // top-level windows.
    simkit::WindowParams params;
    params.className = "SkypeSimApiWindow";
    params.title = "skype-sim API window";
    params.style = WS_OVERLAPPED;
    params.exStyle = WS_EX_TOOLWINDOW;
    params.x = params.y = 0;
    params.width = params.height = 100;
    // This object is the window's handler from its first message. The queues and the reader below
    // need the window's handle for their timers and posts.
    api_.reset(simkit::CreateHandlerWindow(params, *this));
    if (!api_) {
        simkit::PrintEvent("error: cannot create the API window");
        return false;
    }
    scriptQueue_ = std::make_unique<simkit::CommandQueue>(api_.get(), kScriptTimer);
    stdinQueue_ = std::make_unique<simkit::CommandQueue>(api_.get(), kStdinTimer);
    simkit::PrintEvent("api window " + HandleText(api_.get()) + ", attach message " +
                       simkit::Hex(attachMessage_) + ", discover message " +
                       simkit::Hex(discoverMessage_));
    for (const std::string& command : startCommands) {
        // A start command that quits, such as "--exec quit", makes Start fail, and RunSimulator
        // then returns 1 without running the message loop.
        if (!Execute(command)) {
            return false;
        }
    }
    simkit::PrintEvent("ready");
    for (const std::string& line : scriptLines) {
        scriptQueue_->Push(line);
    }
    // The reader starts only after the script lines are queued. The lines it reads arrive as
    // posted messages and run only once the message loop takes them.
    stdin_ = std::make_unique<simkit::StdinReader>(api_.get(), kStdinMessage);
    // Runs the script up to its first wait or its end; after a wait it resumes through WM_TIMER in
    // the message loop.
    scriptQueue_->Run(executor_);
    return true;
}

// ---- the window contract ----

LRESULT SkypeSim::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The check against 0 keeps message 0 (WM_NULL) from being taken for these registered
    // messages.
    if (msg == discoverMessage_ && discoverMessage_ != 0) {
        OnDiscover(reinterpret_cast<HWND>(wp));
        return 0;
    }
    if (msg == attachMessage_ && attachMessage_ != 0) {
        return 0; // our own "API available" broadcast coming back
    }
    switch (msg) {
    case WM_COPYDATA:
        OnCopyData(reinterpret_cast<HWND>(wp), reinterpret_cast<const COPYDATASTRUCT*>(lp));
        // TRUE tells the client that the text was taken.
        return TRUE;
    case kFlushMessage:
        // Cleared before flushing, so a reply queued during this flush can post a fresh flush
        // message.
        flushPosted_ = false;
        Flush();
        return 0;
    case kStdinMessage:
        // FeedCommands returns true only once, after the last stdin line has been taken. Nothing
        // is printed when a quit is already under way.
        if (stdin_ && simkit::FeedCommands(*stdin_, *stdinQueue_, executor_) && !quitting_) {
            simkit::PrintEvent("stdin closed (still running; \"quit\" or close to end)");
        }
        return 0;
    case WM_TIMER: {
        const auto id = static_cast<UINT_PTR>(wp);
        // The scheduler's timer is checked first. Each queue then claims only its own id, and any
        // other id goes to DefWindowProcA.
        if (id == kSchedulerTimer) {
            OnSchedulerTick();
            return 0;
        }
        if (scriptQueue_ && scriptQueue_->OnTimer(id, executor_)) {
            return 0;
        }
        if (stdinQueue_ && stdinQueue_->OnTimer(id, executor_)) {
            return 0;
        }
        break;
    }
    case WM_CLOSE:
        // Closing the window ends the program: WM_DESTROY calls Quit, which ends the message loop.
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        simkit::PrintEvent("api window closed");
        Quit();
        break;
    case WM_NCDESTROY:
        // The system is destroying the window, so the owner forgets it instead of destroying it
        // again. From here on api_ is empty, which also stops PostFlush and ArmScheduler.
        api_.release();
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void SkypeSim::OnDiscover(HWND client) {
    // The discover broadcast can reach this window too; only another window is answered.
    if (client == api_.get()) {
        return;
    }
    simkit::PrintEvent("discover from " + HandleText(client));
    if (client == nullptr || !IsWindow(client)) {
        simkit::PrintEvent("discover carries no window: not answered");
        return;
    }
    // The discovering window becomes the client for typed commands and scheduled statuses.
    client_ = client;
    // Answered after the broadcast has returned, as a separate send.
    Enqueue(Outgoing{Outgoing::Kind::Attach,
                     client,
                     {},
                     static_cast<LPARAM>(responder_.settings().attachStatus)});
    PostFlush();
}

void SkypeSim::OnCopyData(HWND sender, const COPYDATASTRUCT* data) {
    // A null structure, or a non-zero size with no data, is logged and dropped. A zero size with
    // null data is accepted as an empty text.
    if (data == nullptr || (data->cbData != 0 && data->lpData == nullptr)) {
        simkit::PrintEvent("recv-invalid WM_COPYDATA from " + HandleText(sender));
        return;
    }
    // Only the cbData bytes are ours to read; the text ends at the first zero byte among them.
    const auto* bytes = static_cast<const char*>(data->lpData);
    const std::size_t size = data->cbData;
    const void* zero = size != 0 ? std::memchr(bytes, 0, size) : nullptr;
    // cbData 5 holding "PING" and a zero gives length 4. cbData 4 holding "PING" also gives 4, but
    // it is logged as having no zero byte.
    const std::size_t length =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : size;
    // bytes can be null here only when cbData is 0, and then the text is built empty.
    const std::string text(bytes != nullptr ? bytes : "", length);
    simkit::PrintEvent("recv " + Shown(text) + (zero == nullptr ? " (no zero byte)" : ""));

    // A valid sender replaces client_; otherwise the last known client is answered.
    if (sender != nullptr && IsWindow(sender)) {
        client_ = sender;
    }
    HWND replyTo = client_;
    if (replyTo == nullptr) {
        simkit::PrintEvent("no client window to answer");
        return;
    }
    Answer answer = responder_.Handle(text);
    for (const std::string& note : answer.notes) {
        simkit::PrintEvent(note);
    }
    bool queued = false;
    // Each route keeps the Responder's order. A synchronous reply goes out before any queued one,
    // and delayed replies go out after both.
    for (Reply& reply : answer.replies) {
        // A delayed status whose delay is 0, as with ringdelay 0, is not scheduled; it goes out
        // with the immediate replies.
        if (reply.delayMs > 0) {
            Schedule(std::move(reply));
        } else if (reply.synchronous) {
            simkit::PrintEvent("sending inside the client's WM_COPYDATA (sync)");
            // Sent while the client is still inside its own SendMessage to this window, which is
            // the case the sync setting exercises.
            Deliver(Outgoing{Outgoing::Kind::Text, replyTo, std::move(reply.text), 0});
        } else {
            Enqueue(Outgoing{Outgoing::Kind::Text, replyTo, std::move(reply.text), 0});
            queued = true;
        }
    }
    if (queued) {
        // One posted message covers the whole batch, and flushPosted_ keeps several WM_COPYDATA
        // calls from posting more than one.
        PostFlush();
    }
}

// ---- outgoing, in order ----

void SkypeSim::Enqueue(Outgoing item) {
    outgoing_.push_back(std::move(item));
}

void SkypeSim::PostFlush() {
    if (!flushPosted_ && api_) {
        // flushPosted_ stays false when posting fails, so a later call can try again.
        flushPosted_ = PostMessageA(api_.get(), kFlushMessage, 0, 0) != 0;
    }
}

void SkypeSim::Flush() {
    // A send pumps incoming sent messages, so a command may arrive (and queue its reply) while
    // we are here; the outer loop then sends it after the ones already queued.
    if (flushing_) {
        return;
    }
    flushing_ = true;
    while (!outgoing_.empty() && !quitting_) {
        // The item leaves the queue before it is sent, because Deliver may re-enter this window
        // procedure and push new items behind it.
        const Outgoing item = std::move(outgoing_.front());
        outgoing_.pop_front();
        Deliver(item);
    }
    flushing_ = false;
}

void SkypeSim::Deliver(const Outgoing& item) {
    switch (item.kind) {
    case Outgoing::Kind::Attach:
        SendAttach(item.to, item.status);
        break;
    case Outgoing::Kind::Text:
        SendText(item.to, item.text, true);
        break;
    case Outgoing::Kind::TextWithoutZero:
        SendText(item.to, item.text, false);
        break;
    }
}

void SkypeSim::SendText(HWND to, const std::string& text, bool withZero) {
    simkit::PrintEvent((withZero ? "send " : "send-nozero ") + Shown(text));
    COPYDATASTRUCT data{};
    data.dwData = 0;
    // "PONG" is sent as 5 bytes with the zero and as 4 bytes without it.
    data.cbData = static_cast<DWORD>(text.size() + (withZero ? 1 : 0));
    // c_str() is zero-terminated; without the zero, cbData just stops before it.
    data.lpData = const_cast<char*>(text.c_str());
    DWORD_PTR result = 0;
    // wParam carries this window as the sender. SMTO_ABORTIFHUNG returns at once for a hung
    // client; otherwise sendTimeoutMs_ bounds the wait.
    const LRESULT sent = SendMessageTimeoutA(
        to, WM_COPYDATA, reinterpret_cast<WPARAM>(api_.get()), reinterpret_cast<LPARAM>(&data),
        SMTO_NORMAL | SMTO_ABORTIFHUNG, sendTimeoutMs_, &result);
    // A result of 0 from SendMessageTimeoutA means a timeout or failure. A delivered message whose
    // handler returned 0 is reported separately.
    if (sent == 0) {
        simkit::PrintEvent("send-failed (no answer within " + std::to_string(sendTimeoutMs_) +
                           " ms, or the window is gone)");
    } else if (result == 0) {
        simkit::PrintEvent("send-refused (the client returned 0)");
    }
}

void SkypeSim::SendAttach(HWND to, LPARAM status) {
    simkit::PrintEvent("attach-sent " + std::to_string(static_cast<long long>(status)) + " (" +
                       AttachMeaning(status) + ") to " +
                       (to == HWND_BROADCAST ? std::string("all windows") : HandleText(to)));
    DWORD_PTR result = 0;
    // The status travels in lParam for the discover answer, announce and attachnow alike.
    const LRESULT sent =
        SendMessageTimeoutA(to, attachMessage_, reinterpret_cast<WPARAM>(api_.get()), status,
                            SMTO_NORMAL | SMTO_ABORTIFHUNG, sendTimeoutMs_, &result);
    // Failures are reported only for a single target; a broadcast goes to many windows.
    if (sent == 0 && to != HWND_BROADCAST) {
        simkit::PrintEvent("attach-failed (no answer within " + std::to_string(sendTimeoutMs_) +
                           " ms, or the window is gone)");
    }
}

// ---- delayed call statuses ----

void SkypeSim::Schedule(Reply reply) {
    // A 300 ms RINGING placed at tick 10000 is due at tick 10300.
    const ULONGLONG due = GetTickCount64() + static_cast<ULONGLONG>(reply.delayMs);
    // Keys are (due time, sequence), so replies due at the same tick keep their order. EARLYMEDIA,
    // pushed before RINGING with the same delay, is sent first.
    scheduled_.emplace(std::make_pair(due, scheduleSequence_++), std::move(reply));
    ArmScheduler();
}

void SkypeSim::ArmScheduler() {
    if (scheduled_.empty() || !api_) {
        KillTimer(api_.get(), kSchedulerTimer);
        return;
    }
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG due = scheduled_.begin()->first.first;
    // One timer serves the earliest entry: due 10300 at tick 10100 sets 200 ms. An overdue entry
    // gets USER_TIMER_MINIMUM so it fires as soon as possible. The gap is at most two one-hour
    // delays, 7200000 ms, so it fits a UINT.
    const UINT delay = due > now ? static_cast<UINT>(due - now) : USER_TIMER_MINIMUM;
    SetTimer(api_.get(), kSchedulerTimer, delay, nullptr);
}

void SkypeSim::OnSchedulerTick() {
    // Window timers repeat, so this one is stopped here and re-armed below for the next due entry.
    KillTimer(api_.get(), kSchedulerTimer);
    const ULONGLONG now = GetTickCount64();
    while (!scheduled_.empty() && scheduled_.begin()->first.first <= now) {
        Reply reply = std::move(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
        // DeliverStatus records the status as the call's. A call that has ended in the meantime,
        // through SET CALL ... FINISHED or callstatus, drops it.
        if (!responder_.DeliverStatus(reply.callId, reply.callStatus)) {
            simkit::PrintEvent("drop " + reply.text + " (call over)");
            continue;
        }
        if (client_ == nullptr) {
            simkit::PrintEvent("drop " + reply.text + " (no client)");
            continue;
        }
        // Goes to the current client_, which may differ from the window that placed the call.
        Enqueue(Outgoing{Outgoing::Kind::Text, client_, std::move(reply.text), 0});
    }
    // Flushed directly instead of posted, since a timer tick is not inside a client's send.
    Flush();
    ArmScheduler();
}

// ---- commands typed or scripted ----

void SkypeSim::SendNow(Outgoing::Kind kind, std::string text) {
    // Typed and scripted sends need a client learned from discover or from a received WM_COPYDATA.
    if (client_ == nullptr) {
        simkit::PrintEvent("error: no client yet (nobody has sent discover or a command)");
        return;
    }
    Enqueue(Outgoing{kind, client_, std::move(text), 0});
    Flush();
}

bool SkypeSim::Execute(std::string_view line) {
    if (quitting_) {
        // After a quit, every queue that calls this gets false and stops.
        return false;
    }
    const simkit::Split split = simkit::SplitWord(line);
    const std::string_view command = split.head;
    const std::string_view argument = split.tail;

    if (command == "quit" || command == "exit") {
        simkit::PrintEvent("quit");
        // Quit posts WM_QUIT; returning false also stops the queue that is running this line.
        Quit();
        return false;
    }
    if (command == "help") {
        PrintHelp();
    } else if (command == "show") {
        PrintSettings();
    } else if (command == "raw") {
        SendNow(Outgoing::Kind::Text, std::string(argument));
    } else if (command == "rawnozero") {
        SendNow(Outgoing::Kind::TextWithoutZero, std::string(argument));
    } else if (command == "oversize") {
        const auto n = simkit::ParseNumber(argument);
        if (!n || *n < 0 || *n > kMaxOversize) {
            simkit::PrintEvent("error: oversize needs a byte count up to " +
                               std::to_string(kMaxOversize));
        } else {
            std::string text = "OVERSIZE ";
            // resize keeps the whole "OVERSIZE " prefix only when n is at least 9. With 100 the
            // text is the prefix plus 91 x characters; with 4 it is "OVER". The send then adds the
            // zero byte.
            text.resize(static_cast<std::size_t>(*n), 'x');
            SendNow(Outgoing::Kind::Text, std::move(text));
        }
    } else if (command == "flood") {
        const simkit::Split parts = simkit::SplitWord(argument);
        const auto n = simkit::ParseNumber(parts.head);
        if (!n || *n < 0 || *n > kMaxFlood) {
            simkit::PrintEvent("error: flood needs a count up to " + std::to_string(kMaxFlood));
        } else if (client_ == nullptr) {
            simkit::PrintEvent("error: no client yet (nobody has sent discover or a command)");
        } else {
            const std::string text = parts.tail.empty() ? "PONG" : std::string(parts.tail);
            for (long long i = 0; i < *n; ++i) {
                // All copies are queued first, then one Flush sends them back to back.
                Enqueue(Outgoing{Outgoing::Kind::Text, client_, text, 0});
            }
            Flush();
        }
    } else if (command == "announce") {
        // When the client is unknown or gone, announce becomes a broadcast to every top-level
        // window.
        HWND to = client_ != nullptr && IsWindow(client_) ? client_ : HWND_BROADCAST;
        Enqueue(Outgoing{Outgoing::Kind::Attach, to, {}, kApiAvailable});
        Flush();
    } else if (command == "attachnow") {
        const auto status = simkit::ParseNumber(argument);
        if (!status) {
            simkit::PrintEvent("error: attachnow needs a status");
        } else if (client_ == nullptr) {
            simkit::PrintEvent("error: no client yet (nobody has sent discover or a command)");
        } else {
            // Any parsed number is sent as the status, not only the ones AttachMeaning names.
            Enqueue(Outgoing{Outgoing::Kind::Attach, client_, {}, static_cast<LPARAM>(*status)});
            Flush();
        }
    } else if (command == "callstatus") {
        const simkit::Split parts = simkit::SplitWord(argument);
        const auto id = simkit::ParseNumber(parts.head);
        if (!id || parts.tail.empty()) {
            simkit::PrintEvent("error: callstatus needs a call id and a status");
        } else {
            // Recorded before sending, so an over-status ends the call and its pending delayed
            // statuses are dropped. An unknown id gets an entry.
            responder_.ForceStatus(*id, parts.tail);
            SendNow(Outgoing::Kind::Text,
                    "CALL " + std::to_string(*id) + " STATUS " + std::string(parts.tail));
        }
    } else if (command == "hang") {
        const auto ms = Milliseconds(argument);
        if (!ms) {
            simkit::PrintEvent("error: hang needs a number of milliseconds");
        } else {
            simkit::PrintEvent("hang " + std::to_string(*ms) + " ms (UI thread blocked)");
            // Sleep blocks the UI thread, so the client's sends to this window wait or time out
            // for the whole time.
            Sleep(static_cast<DWORD>(*ms));
            simkit::PrintEvent("hang over");
        }
    } else if (!ExecuteSetting(command, argument)) {
        simkit::PrintEvent("error: unknown command \"" + simkit::Printable(command) +
                           "\" (try help)");
    }
    // False when quitting_ was set while this line ran, so the queue stops.
    return !quitting_;
}

bool SkypeSim::ExecuteSetting(std::string_view command, std::string_view argument) {
    Settings& settings = responder_.settings();
    // bad and done both return true, because the command was a setting whether or not its value
    // was accepted.
    const auto bad = [&](const char* what) {
        simkit::PrintEvent("error: " + std::string(command) + " needs " + what);
        return true;
    };
    const auto done = [&](const std::string& value) {
        simkit::PrintEvent("set " + std::string(command) + " " + value);
        return true;
    };
    if (command == "pong" || command == "earlymedia" || command == "answer") {
        const auto on = simkit::ParseSwitch(argument);
        if (!on) {
            return bad("on or off");
        }
        bool& flag = command == "pong"         ? settings.pong
                     : command == "earlymedia" ? settings.earlyMedia
                                               : settings.answer;
        flag = *on;
        return done(*on ? "on" : "off");
    }
    if (command == "sync") {
        const std::string_view value = simkit::Trim(argument);
        if (value == "all") {
            settings.sync = SyncMode::All;
        } else if (const auto on = simkit::ParseSwitch(value)) {
            // "all" is checked before the switch words. "on" makes only the FINISHED reply
            // synchronous.
            settings.sync = *on ? SyncMode::Finished : SyncMode::Off;
        } else {
            return bad("on, off or all");
        }
        // Echoes the value as typed, so "sync 1" prints "set sync 1".
        return done(std::string(value));
    }
    if (command == "attach") {
        const auto status = simkit::ParseNumber(argument);
        if (!status) {
            return bad("a status (0 ok, 1 pending, 2 refused, 3 not available)");
        }
        // Any number is stored, and it is sent as the attach status on the next discover.
        settings.attachStatus = *status;
        return done(std::to_string(*status));
    }
    if (command == "protocol") {
        if (simkit::Trim(argument) == "echo") {
            settings.protocol.reset();
            return done("echo");
        }
        const auto number = simkit::ParseNumber(argument);
        if (!number) {
            return bad("a number or echo");
        }
        settings.protocol = *number;
        return done(std::to_string(*number));
    }
    if (command == "ringdelay" || command == "answerdelay" || command == "sendtimeout") {
        const auto ms = Milliseconds(argument);
        if (!ms) {
            return bad("a number of milliseconds");
        }
        if (command == "ringdelay") {
            settings.ringDelayMs = *ms;
        } else if (command == "answerdelay") {
            settings.answerDelayMs = *ms;
        } else {
            // Milliseconds bounds the value to one hour, so the cast to UINT keeps it whole.
            sendTimeoutMs_ = static_cast<UINT>(*ms);
        }
        return done(std::to_string(*ms));
    }
    if (command == "callid") {
        const auto id = simkit::ParseNumber(argument);
        if (!id || *id < 0 || *id > 0x7FFFFFFF) {
            return bad("a call id from 0 to 2147483647");
        }
        settings.nextCallId = *id;
        return done(std::to_string(*id));
    }
    // False only for a name that is not a setting, so Execute reports it as unknown.
    return false;
}

void SkypeSim::PrintSettings() const {
    const Settings& s = responder_.settings();
    // Finished is shown as "on", matching what "sync on" sets.
    const char* sync = s.sync == SyncMode::All        ? "all"
                       : s.sync == SyncMode::Finished ? "on"
                                                      : "off";
    simkit::PrintEvent("settings: pong " + std::string(s.pong ? "on" : "off") + ", attach " +
                       std::to_string(s.attachStatus) + ", protocol " +
                       (s.protocol ? std::to_string(*s.protocol) : std::string("echo")) +
                       ", ringdelay " + std::to_string(s.ringDelayMs) + ", answerdelay " +
                       std::to_string(s.answerDelayMs) + ", earlymedia " +
                       (s.earlyMedia ? "on" : "off") + ", answer " + (s.answer ? "on" : "off") +
                       ", sync " + sync + ", callid " + std::to_string(s.nextCallId) +
                       ", sendtimeout " + std::to_string(sendTimeoutMs_) + ", client " +
                       (client_ ? HandleText(client_) : std::string("none")));
}

void SkypeSim::PrintHelp() const {
    std::printf(
        "The client commands it answers (as WM_COPYDATA): PING, NAME x, PROTOCOL n,\n"
        "SET SILENT_MODE ON|OFF, CALL target, GET CALL id PARTNER_HANDLE|STATUS,\n"
        "SET CALL id STATUS FINISHED; anything else gets \"ERROR 2 Unknown command\".\n"
        "Settings:\n"
        "  pong on|off          answer PING with PONG (on)\n"
        "  attach <status>      status answered to discover: 0 ok, 1 pending, 2 refused, 3 n/a\n"
        "  protocol <n>|echo    number answered to PROTOCOL (echo: the client's own)\n"
        "  ringdelay <ms>       from ROUTING to RINGING (300)\n"
        "  answerdelay <ms>     from RINGING to INPROGRESS when answer is on (1000)\n"
        "  earlymedia on|off    EARLYMEDIA just before RINGING (off)\n"
        "  answer on|off        the called phone answers: INPROGRESS (off)\n"
        "  sync on|off|all      send the FINISHED reply (all: every reply) inside the client's\n"
        "                       own WM_COPYDATA, before it returns (off)\n"
        "  callid <n>           id of the next call (1000)\n"
        "  sendtimeout <ms>     bound of each send to the client (3000)\n"
        "  show                 print the settings\n"
        "Actions:\n"
        "  announce             attach message 0x8001 (API available) to the client or to all\n"
        "  attachnow <status>   attach message with that status to the client, now\n"
        "  raw <text>           send a text now\n"
        "  rawnozero <text>     send a block without its terminating zero byte\n"
        "  oversize <n>         send a text of n bytes\n"
        "  flood <n> [<text>]   send a text n times, quickly (PONG)\n"
        "  callstatus <id> <S>  send \"CALL id STATUS S\" now\n"
        "  hang <ms>            block the UI thread (a hung client)\n"
        "  wait <ms>            pause this input (script or stdin) before the next line\n"
        "  quit                 end the program\n");
    std::fflush(stdout);
}

void SkypeSim::Quit() {
    // Acts only once, so a quit command followed by WM_DESTROY posts a single WM_QUIT.
    if (!quitting_) {
        quitting_ = true;
        PostQuitMessage(0);
    }
}

} // namespace skypesim
