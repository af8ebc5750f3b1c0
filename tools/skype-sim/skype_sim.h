#pragma once
// The simulated client's window side: a hidden top-level "API window" that answers the discover
// broadcast with the attach message, takes commands as WM_COPYDATA and sends its replies and
// notifications back as WM_COPYDATA, in order, after the client's own send has returned.

#include "tools/simkit/command_queue.h"
#include "tools/simkit/handler_window.h"
#include "tools/simkit/handles.h"
#include "tools/simkit/stdin_reader.h"
#include "tools/skype-sim/responder.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skypesim {

class SkypeSim final : public simkit::MessageHandler {
public:
    SkypeSim();
    ~SkypeSim();
    SkypeSim(const SkypeSim&) = delete;
    SkypeSim& operator=(const SkypeSim&) = delete;

    // Start commands run before "ready" is printed; the script after it.
    bool Start(const std::vector<std::string>& startCommands,
               const std::vector<std::string>& scriptLines);

    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

private:
    struct Outgoing {
        enum class Kind { Text, TextWithoutZero, Attach };
        Kind kind = Kind::Text;
        HWND to = nullptr;
        std::string text;
        LPARAM status = 0;
    };

    void OnDiscover(HWND client);
    void OnCopyData(HWND sender, const COPYDATASTRUCT* data);
    void Enqueue(Outgoing item);
    void PostFlush();
    void Flush();
    void Deliver(const Outgoing& item);
    void SendText(HWND to, const std::string& text, bool withZero);
    void SendAttach(HWND to, LPARAM status);
    void Schedule(Reply reply);
    void ArmScheduler();
    void OnSchedulerTick();

    bool Execute(std::string_view line);
    bool ExecuteSetting(std::string_view command, std::string_view argument);
    void SendNow(Outgoing::Kind kind, std::string text);
    void PrintSettings() const;
    void PrintHelp() const;
    void Quit();

    UINT attachMessage_ = 0;
    UINT discoverMessage_ = 0;
    simkit::UniqueWindow api_;
    HWND client_ = nullptr; // the client window of the latest discover or command
    Responder responder_;
    std::deque<Outgoing> outgoing_;
    bool flushing_ = false;
    bool flushPosted_ = false;
    std::map<std::pair<ULONGLONG, unsigned long long>, Reply> scheduled_;
    unsigned long long scheduleSequence_ = 0;
    UINT sendTimeoutMs_ = 3000;
    std::unique_ptr<simkit::StdinReader> stdin_;
    std::unique_ptr<simkit::CommandQueue> scriptQueue_;
    std::unique_ptr<simkit::CommandQueue> stdinQueue_;
    simkit::CommandQueue::Executor executor_;
    bool quitting_ = false;
};

} // namespace skypesim
