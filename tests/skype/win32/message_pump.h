#pragma once
// Waiting in Windows tests: the test thread keeps its messages flowing until a condition holds
// or a deadline passes. Never a bare sleep.

#include <windows.h>

#include <functional>

namespace didud::testing {

// Dispatches this thread's messages until `done()` holds; false when `timeoutMs` ran out first.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) {
            return true;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return false;
        }
        const DWORD left = static_cast<DWORD>(deadline - now);
        MsgWaitForMultipleObjectsEx(0, nullptr, left < 50 ? left : 50, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

} // namespace didud::testing
