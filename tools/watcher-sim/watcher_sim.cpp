/*
 * Runs the simulated watcher. A hidden message-only control window takes stdin notifications and
 * the timers of two command queues, and each command line goes through Execute either to one
 * watcher window or to a program-wide action. Start commands that set initial fields are folded
 * into the first window's state before it opens, and the other start commands run from the script
 * queue after "ready". Watcher windows are numbered from 1 in opening order and addressed with a
 * wN prefix. Closing window 1, or a quit command, makes Quit close every window and post WM_QUIT
 * while the message loop still runs.
 */
#include "tools/watcher-sim/watcher_sim.h"

#include "tools/simkit/event_log.h"
#include "tools/simkit/words.h"

#include <cstdio>

namespace watchersim {
namespace {

constexpr UINT kStdinMessage = WM_APP + 1;
constexpr UINT_PTR kScriptTimer = 1;
constexpr UINT_PTR kStdinTimer = 2;
constexpr long long kMaxFillers = 5000;
constexpr long long kMaxHangMs = 600000;

std::string TitleFor(const std::string& serverName) {
    return "ZAF Watch (" + serverName + ")";
}

// "w2" -> 2
std::optional<int> WindowPrefix(std::string_view word) {
    // A bare "w", or any word not starting with 'w', is not a prefix, so it is taken as the
    // command word itself.
    if (word.size() < 2 || word.front() != 'w') {
        return std::nullopt;
    }
    const auto n = simkit::ParseNumber(word.substr(1));
    // Accepts 1 to 1000, and refuses an explicit sign after the w even if ParseNumber takes it, so
    // "w+2" stays a command word. For example, "w2" gives 2, which Execute turns into targetIndex
    // 1.
    if (!n || *n < 1 || *n > 1000 || word[1] == '+' || word[1] == '-') {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

// Takes the system message font from the nonclient metrics. If that fails, it returns an empty
// font, which every watcher still receives through font_.get().
simkit::UniqueFont MessageFont() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        return simkit::UniqueFont(CreateFontIndirectA(&metrics.lfMessageFont));
    }
    return simkit::UniqueFont();
}

} // namespace

WatcherSim::WatcherSim() {
    initial_.serverName = "Demo server";
    initial_.address = "192.168.0.10:27015";
    initial_.gameState = "In game";
    initial_.indicatorEnabled = true;
    // The script queue, the stdin queue and stdin feeding all share this one executor. Execute
    // returns false for quit and once quitting has begun.
    executor_ = [this](std::string_view line) { return Execute(line); };
}

WatcherSim::~WatcherSim() {
    // Watcher and filler windows are destroyed before the control window.
    watchers_.clear();
    fillers_.clear();
    control_.reset();
}

bool WatcherSim::Start(const std::vector<std::string>& startCommands,
                       const std::vector<std::string>& scriptLines) {
    simkit::WindowParams params;
    params.className = "ZafWatchSimControl";
    params.title = "watcher-sim control";
    params.style = 0;
    params.x = params.y = params.width = params.height = 0;
    // With HWND_MESSAGE as parent this is a message-only window, so it is not among the top-level
    // windows a probe enumerates.
    params.parent = HWND_MESSAGE;
    control_.reset(simkit::CreateHandlerWindow(params, *this));
    if (!control_) {
        simkit::PrintEvent("error: cannot create the control window");
        return false;
    }
    // Both queues time their pauses with timers on the control window, told apart by timer id;
    // HandleMessage routes WM_TIMER by these ids.
    scriptQueue_ = std::make_unique<simkit::CommandQueue>(control_.get(), kScriptTimer);
    stdinQueue_ = std::make_unique<simkit::CommandQueue>(control_.get(), kStdinTimer);

    std::vector<std::string> later;
    for (const std::string& command : startCommands) {
        // Only commands that ApplyToInitial recognises change initial_. All the others are kept in
        // order and run after "ready".
        if (!ApplyToInitial(command)) {
            later.push_back(command);
        }
    }
    // The default title follows the final server name, so a start "name X" also changes the title
    // unless a start "title" was given, in whatever order.
    if (!titleGiven_) {
        initial_.title = TitleFor(initial_.serverName);
    }
    font_ = MessageFont();
    OpenWatcher(initial_);
    // OpenWatcher reports nothing, but a failed create leaves watchers_ empty, which this check
    // catches.
    if (watchers_.empty() || !watchers_.front()->IsOpen()) {
        simkit::PrintEvent("error: cannot create the watcher window");
        return false;
    }
    simkit::PrintEvent("ready");

    for (const std::string& command : later) {
        scriptQueue_->Push(command);
    }
    for (const std::string& line : scriptLines) {
        scriptQueue_->Push(line);
    }
    // Stdin is read only after "ready" and after the script lines are queued.
    stdin_ = std::make_unique<simkit::StdinReader>(control_.get(), kStdinMessage);
    scriptQueue_->Run(executor_);
    return true;
}

bool WatcherSim::ApplyToInitial(std::string_view line) {
    const simkit::Split split = simkit::SplitWord(simkit::Trim(line));
    // The tail is used as it stands, so "state" with no text sets an empty game state.
    const std::string value(split.tail);
    if (split.head == "address") {
        initial_.address = value;
    } else if (split.head == "name") {
        initial_.serverName = value;
    } else if (split.head == "state") {
        initial_.gameState = value;
    } else if (split.head == "title") {
        initial_.title = value;
        titleGiven_ = true;
    } else if (split.head == "enable" || split.head == "disable") {
        initial_.indicatorEnabled = split.head == "enable";
    } else {
        return false;
    }
    return true;
}

void WatcherSim::OpenWatcher(const WatcherState& state) {
    // The number is the window's position in watchers_ plus one. Closed windows stay in the
    // vector, so numbers are not reused.
    const int number = static_cast<int>(watchers_.size()) + 1;
    auto window = std::make_unique<WatcherWindow>(number, font_.get(),
                                                  [this](int closed) { OnWatcherClosed(closed); });
    // Windows cascade 40 pixels right and down from 120,120; window 3 lands at 200,200.
    const int offset = 40 * (number - 1);
    if (!window->Create(state, 120 + offset, 120 + offset)) {
        simkit::PrintEvent("error: cannot create watcher window " + std::to_string(number));
        // A failed window is not stored, so the next open gets the same number.
        return;
    }
    std::string line;
    // The first window prints "opened <handle> "<title>"" with no prefix; later ones print "w2
    // opened ...", and so on.
    if (number != 1) {
        line.append("w").append(std::to_string(number)).append(" ");
    }
    line.append("opened ").append(simkit::Hex(reinterpret_cast<UINT_PTR>(window->Handle())));
    line.append(" \"").append(simkit::Printable(state.title)).append("\"");
    simkit::PrintEvent(line);
    watchers_.push_back(std::move(window));
}

void WatcherSim::OpenFillers(long long count) {
    const char* className = "ZafWatchSimFiller";
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    // Registration is tried on every windows command; a class that already exists counts as
    // success.
    if (RegisterClassExA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        simkit::PrintEvent("error: cannot register the filler window class");
        return;
    }
    // Hidden, titled top-level windows: they lengthen the enumeration a probe walks through.
    for (long long i = 0; i < count; ++i) {
        // Titles keep counting across calls: "windows 2" after "windows 3" creates Filler window 4
        // and Filler window 5.
        const std::string title = "Filler window " + std::to_string(fillers_.size() + 1);
        simkit::UniqueWindow filler(CreateWindowExA(0, className, title.c_str(), WS_OVERLAPPED, 0,
                                                    0, 100, 100, nullptr, nullptr,
                                                    GetModuleHandleA(nullptr), nullptr));
        // On failure, the fillers created so far stay open.
        if (!filler) {
            simkit::PrintEvent("error: window creation failed after " +
                               std::to_string(fillers_.size()) + " filler windows");
            return;
        }
        fillers_.push_back(std::move(filler));
    }
    simkit::PrintEvent("windows " + std::to_string(fillers_.size()) + " filler windows open");
}

void WatcherSim::OnWatcherClosed(int number) {
    // Closing any other window just leaves it closed. The quitting_ check stops re-entry when Quit
    // itself closes window 1.
    if (number == 1 && !quitting_) {
        simkit::PrintEvent("main watcher window closed: quitting");
        Quit();
    }
}

void WatcherSim::Quit() {
    // Guards re-entry, since closing window 1 below calls back into OnWatcherClosed.
    if (!quitting_) {
        quitting_ = true;
        // Windows go while the message loop still runs: a visible window destroyed after it
        // has ended is slow to go under Wine.
        for (auto& watcher : watchers_) {
            watcher->Close();
        }
        fillers_.clear();
        PostQuitMessage(0);
    }
}

bool WatcherSim::Execute(std::string_view line) {
    // Once quitting, lines still waiting in either queue are refused.
    if (quitting_) {
        return false;
    }
    simkit::Split split = simkit::SplitWord(line);
    // Without a prefix, commands address window 1.
    std::size_t targetIndex = 0;
    if (const auto prefix = WindowPrefix(split.head)) {
        targetIndex = static_cast<std::size_t>(*prefix - 1);
        split = simkit::SplitWord(split.tail);
    }
    const std::string_view command = split.head;
    const std::string_view argument = split.tail;

    // The program-wide commands up to the target check ignore any wN prefix.
    if (command == "quit" || command == "exit") {
        simkit::PrintEvent("quit");
        Quit();
        return false;
    }
    if (command == "help") {
        PrintHelp();
        return true;
    }
    if (command == "second" || command == "open") {
        WatcherState state;
        const int number = static_cast<int>(watchers_.size()) + 1;
        state.serverName =
            argument.empty() ? "Server " + std::to_string(number) : std::string(argument);
        state.title = TitleFor(state.serverName);
        state.address =
            "192.168.0." + std::to_string(9 + number) + ":" + std::to_string(27014 + number);
        state.gameState = "In game";
        OpenWatcher(state);
        return true;
    }
    if (command == "windows") {
        const auto n = simkit::ParseNumber(argument);
        // Accepts 0 to 5000; a count of 0 opens nothing and only prints the current filler count.
        if (!n || *n < 0 || *n > kMaxFillers) {
            simkit::PrintEvent("error: windows needs a count from 0 to " +
                               std::to_string(kMaxFillers));
            return true;
        }
        OpenFillers(*n);
        return true;
    }
    if (command == "hang") {
        const auto ms = simkit::ParseNumber(argument);
        if (!ms || *ms < 0 || *ms > kMaxHangMs) {
            simkit::PrintEvent("error: hang needs a number of milliseconds");
            return true;
        }
        simkit::PrintEvent("hang " + std::to_string(*ms) + " ms (UI thread blocked)");
        // Sleep blocks the thread that pumps every window here, so all watcher windows stop
        // answering and both queues and stdin wait as well.
        Sleep(static_cast<DWORD>(*ms));
        simkit::PrintEvent("hang over");
        return true;
    }
    // The target is checked only here, after the program-wide commands, so "w9 help" still works.
    if (targetIndex >= watchers_.size() || !watchers_[targetIndex]->IsOpen()) {
        simkit::PrintEvent("error: no open watcher window w" + std::to_string(targetIndex + 1));
        return true;
    }
    return ExecuteOn(*watchers_[targetIndex], command, argument);
}

bool WatcherSim::ExecuteOn(WatcherWindow& target, std::string_view command,
                           std::string_view argument) {
    // Text commands take the whole rest of the line as their argument.
    const std::string value(argument);
    if (command == "address") {
        target.SetControlText(kAddressId, value);
    } else if (command == "name") {
        target.SetControlText(kServerNameId, value);
    } else if (command == "state") {
        target.SetControlText(kGameStateId, value);
    } else if (command == "text") {
        const simkit::Split split = simkit::SplitWord(argument);
        const auto id = simkit::ParseNumber(split.head);
        // Control ids must fit in 16 bits, 0 to 0xFFFF.
        if (!id || *id < 0 || *id > 0xFFFF) {
            simkit::PrintEvent("error: text needs a control id and a text");
        } else {
            target.SetControlText(static_cast<int>(*id), std::string(split.tail));
        }
    } else if (command == "enable" || command == "disable") {
        target.SetIndicator(command == "enable");
    } else if (command == "title") {
        target.SetTitle(value);
    } else if (command == "remove") {
        const auto id = simkit::ParseNumber(argument);
        if (!id || *id < 0 || *id > 0xFFFF) {
            simkit::PrintEvent("error: remove needs a control id");
        } else {
            target.RemoveControl(static_cast<int>(*id));
        }
    } else if (command == "close") {
        target.Close();
    } else if (command == "status") {
        target.PrintState();
    } else {
        simkit::PrintEvent("error: unknown command \"" + simkit::Printable(command) +
                           "\" (try help)");
    }
    // Closing window 1 can start Quit, and the result reflects that.
    return !quitting_;
}

void WatcherSim::PrintHelp() const {
    std::printf("Commands (prefix with w2, w3, ... to address another watcher window):\n"
                "  address <text>     text of control 1037 (server address)\n"
                "  name <text>        text of control 1027 (server name)\n"
                "  state [<text>]     text of control 1015 (game state); empty when no text\n"
                "  text <id> <text>   text of any control\n"
                "  enable | disable   enabled state of control 1010 (the game indicator)\n"
                "  title <text>       the whole window title\n"
                "  remove <id>        destroy a control (1037, 1027, 1015, 1010, ...)\n"
                "  status             print the window's title and controls\n"
                "  close              close the window (closing the first one ends the program)\n"
                "  second [<name>]    open one more watcher window (w2, w3, ...)\n"
                "  windows <n>        open n hidden filler top-level windows\n"
                "  hang <ms>          block the UI thread (a hung watcher)\n"
                "  wait <ms>          pause this input (script or stdin) before the next line\n"
                "  quit               end the program\n");
    // Flushing makes the help text appear at once when stdout is a pipe.
    std::fflush(stdout);
}

LRESULT WatcherSim::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case kStdinMessage:
        // Once FeedCommands reports that stdin has ended, the program keeps running. The notice is
        // skipped if quitting has already begun.
        if (stdin_ && simkit::FeedCommands(*stdin_, *stdinQueue_, executor_) && !quitting_) {
            simkit::PrintEvent("stdin closed (still running; close the window to end)");
        }
        return 0;
    case WM_TIMER:
        // Each queue claims only its own timer id, and timers that neither queue claims fall
        // through to DefWindowProcA.
        if (scriptQueue_ && scriptQueue_->OnTimer(static_cast<UINT_PTR>(wp), executor_)) {
            return 0;
        }
        if (stdinQueue_ && stdinQueue_->OnTimer(static_cast<UINT_PTR>(wp), executor_)) {
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // The window is already being destroyed, so the handle is released rather than reset, and
        // the owner does not destroy it a second time.
        control_.release();
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace watchersim
