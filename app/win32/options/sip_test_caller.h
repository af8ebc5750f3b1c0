#pragma once
// Test calls through a SIP line made for the call alone from the values on screen; its timers
// run on the dialog's window, which passes their ticks on.

#include "app/phone_line_form.h"

#include <windows.h>

namespace didud {

class SipTestCallHandle;

class SipTestCaller : public TestCaller {
public:
    explicit SipTestCaller(HWND timerWindow) : timerWindow_(timerWindow) {}
    SipTestCaller(const SipTestCaller&) = delete;
    SipTestCaller& operator=(const SipTestCaller&) = delete;

    std::unique_ptr<TestCallHandle> Start(const SipAccount& account, const std::string& number,
                                          std::int32_t ringMs, Reports reports) override;
    // A WM_TIMER of the timer window; true when it was one of the test call's.
    bool OnTimer(UINT_PTR id);

private:
    friend class SipTestCallHandle;
    HWND timerWindow_;
    SipTestCallHandle* current_ = nullptr; // the call alive now, if any
};

} // namespace didud
