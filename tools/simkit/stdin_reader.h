#pragma once
// Reads stdin lines on a thread of its own and hands them to the window thread: each line is
// queued, then the target window gets `message` posted. All window work stays on the UI thread.
// End of input only stops the reading; the program goes on.

#include "tools/simkit/command_queue.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace simkit {

class StdinReader {
public:
    StdinReader(HWND target, UINT message);
    StdinReader(const StdinReader&) = delete;
    StdinReader& operator=(const StdinReader&) = delete;

    // On the UI thread, when `message` arrives: the lines read since the last call.
    std::vector<std::string> TakeLines();
    // True once, after the last line has been taken and stdin has ended.
    bool TakeEndOfInput();

    struct Shared;

private:
    // Shared with the reader thread, which may outlive this object while blocked in a read: the
    // thread is detached and ends with the process.
    std::shared_ptr<Shared> shared_;
    bool endReported_ = false;
};

// Moves the lines read so far into `queue` and runs what is due; true when the end of the
// input has just been seen.
bool FeedCommands(StdinReader& reader, CommandQueue& queue, const CommandQueue::Executor& execute);

} // namespace simkit
