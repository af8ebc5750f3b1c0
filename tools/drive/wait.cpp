/*
 * Waits by polling a condition while this thread's messages run, sleeping in slices of at most 10
 * ms that end early when input arrives. PumpFor is WaitUntil on a condition that never holds;
 * SecondsSinceStart measures from the process's creation time.
 */
#include "tools/drive/wait.h"

namespace didud::drive {

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        PumpMessages();
        // The condition is checked before the deadline, so a timeout of 0 still tests it once.
        if (condition()) {
            return true;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return false;
        }
        const ULONGLONG left = deadline - now;
        // Sleeps for at most 10 ms, or for what is left, and wakes on any new input, so the
        // condition is polled about every 10 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 10 ? static_cast<DWORD>(left) : 10,
                                  QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms) {
    WaitUntil([] { return false; }, ms);
}

double SecondsSinceStart() {
    // The process's creation time is fixed, so every caller shares one origin without any
    // state of our own.
    FILETIME created{};
    FILETIME unused1{};
    FILETIME unused2{};
    FILETIME unused3{};
    GetProcessTimes(GetCurrentProcess(), &created, &unused1, &unused2, &unused3);
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long long from = ticks(created);
    const unsigned long long to = ticks(now);
    // FILETIME counts 100-nanosecond ticks, hence the division by 1e7; a clock reading earlier
    // than creation gives 0.
    return to > from ? static_cast<double>(to - from) / 1e7 : 0.0;
}

} // namespace didud::drive
