#pragma once
// Waiting with a deadline while this thread's messages keep running (a driving program may own
// windows that other processes send to).

#include <windows.h>

#include <functional>

namespace didud::drive {

// Polls `condition` until it holds (true) or `timeoutMs` has passed (false).
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Runs this thread's pending messages once.
void PumpMessages();

// Seconds since this process started, on the clock every TimedLine uses.
double SecondsSinceStart();

} // namespace didud::drive
