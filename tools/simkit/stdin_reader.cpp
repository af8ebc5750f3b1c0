/*
 * Moves stdin lines from a detached reader thread to the UI thread. The thread appends each line
 * to the shared deque under the mutex and then posts the window a message. On that message the UI
 * thread takes all queued lines at once. After end of input, one last post lets it learn, a single
 * time, that stdin is done.
 */
#include "tools/simkit/stdin_reader.h"

#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

namespace simkit {

// Holds everything the reader thread touches. The thread keeps its own reference, so this block
// outlives a destroyed StdinReader.
struct StdinReader::Shared {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
    HWND target = nullptr;
    UINT message = 0;
};

namespace {

void ReadLoop(const std::shared_ptr<StdinReader::Shared>& shared) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        {
            const std::lock_guard lock(shared->mutex);
            shared->lines.push_back(std::move(line));
        }
        // Posted after the lock is released. There is one post per line, although a single
        // TakeLines may collect several lines.
        PostMessageA(shared->target, shared->message, 0, 0);
        // Reset after the move so the next getline starts from a known empty string.
        line.clear();
    }
    {
        const std::lock_guard lock(shared->mutex);
        shared->ended = true;
    }
    // A final post after ended is set, so the UI thread checks TakeEndOfInput even when no line
    // comes with it.
    PostMessageA(shared->target, shared->message, 0, 0);
}

} // namespace

StdinReader::StdinReader(HWND target, UINT message) : shared_(std::make_shared<Shared>()) {
    shared_->target = target;
    shared_->message = message;
    std::thread(ReadLoop, shared_).detach();
}

std::vector<std::string> StdinReader::TakeLines() {
    const std::lock_guard lock(shared_->mutex);
    std::vector<std::string> lines(std::make_move_iterator(shared_->lines.begin()),
                                   std::make_move_iterator(shared_->lines.end()));
    shared_->lines.clear();
    return lines;
}

bool StdinReader::TakeEndOfInput() {
    const std::lock_guard lock(shared_->mutex);
    // Reported only when no line is left to take, so the end follows the last line, and only once
    // per reader.
    if (shared_->ended && shared_->lines.empty() && !endReported_) {
        endReported_ = true;
        return true;
    }
    return false;
}

bool FeedCommands(StdinReader& reader, CommandQueue& queue, const CommandQueue::Executor& execute) {
    for (std::string& line : reader.TakeLines()) {
        queue.Push(std::move(line));
    }
    queue.Run(execute);
    return reader.TakeEndOfInput();
}

} // namespace simkit
