#pragma once
// Waiting with a deadline while this thread's messages keep running (a driving program may own
// windows that other processes send to).

#include <windows.h>

#include <functional>

namespace didud::drive {

// Polls `condition` until it holds (true) or `timeoutMs` has passed (false).
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// A pause that keeps this thread's messages running for `ms`: for letting time pass on purpose
// (a figure taken over a period, a state that must last), never for waiting on a condition.
void PumpFor(DWORD ms);

// Runs this thread's pending messages once.
void PumpMessages();

// Seconds since this process started, on the clock every TimedLine uses.
double SecondsSinceStart();

} // namespace didud::drive
