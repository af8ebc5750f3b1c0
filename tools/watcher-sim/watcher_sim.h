#pragma once
// The watcher stand-in as a whole: its watcher windows, filler windows for load tests, and the
// command queues fed by the script and stdin. Commands run on the UI thread through a hidden
// message-only window.

#include "tools/simkit/command_queue.h"
#include "tools/simkit/handler_window.h"
#include "tools/simkit/handles.h"
#include "tools/simkit/stdin_reader.h"
#include "tools/watcher-sim/watcher_window.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace watchersim {

class WatcherSim final : public simkit::MessageHandler {
public:
    WatcherSim();
    ~WatcherSim();
    WatcherSim(const WatcherSim&) = delete;
    WatcherSim& operator=(const WatcherSim&) = delete;

    // Start commands setting the first window's texts are applied before it is created (so
    // "name" also makes its title); the others run after "ready", before the script.
    bool Start(const std::vector<std::string>& startCommands,
               const std::vector<std::string>& scriptLines);

    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

private:
    bool Execute(std::string_view line);
    bool ExecuteOn(WatcherWindow& target, std::string_view command, std::string_view argument);
    bool ApplyToInitial(std::string_view line);
    void OpenWatcher(const WatcherState& state);
    void OpenFillers(long long count);
    void OnWatcherClosed(int number);
    void PrintHelp() const;
    void Quit();

    WatcherState initial_;
    bool titleGiven_ = false;
    simkit::UniqueFont font_;
    simkit::UniqueWindow control_;
    std::unique_ptr<simkit::StdinReader> stdin_;
    std::unique_ptr<simkit::CommandQueue> scriptQueue_;
    std::unique_ptr<simkit::CommandQueue> stdinQueue_;
    simkit::CommandQueue::Executor executor_;
    std::vector<std::unique_ptr<WatcherWindow>> watchers_;
    std::vector<simkit::UniqueWindow> fillers_;
    bool quitting_ = false;
};

} // namespace watchersim
