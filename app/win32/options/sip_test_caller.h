#pragma once
// Test calls from the "Phone line" dialog: through the SIP line in use when the values on screen
// are its account, otherwise through a line made for the call alone (one that never takes the
// running line's binding away). Its timers run on the dialog's window, which passes their ticks
// on.

#include "app/phone_line_form.h"

#include <windows.h>

namespace didud {

class PhoneLines;
class SipTestCallHandle;

class SipTestCaller : public TestCaller {
public:
    // `lines` may be null: every test call then gets a line of its own.
    SipTestCaller(HWND timerWindow, PhoneLines* lines) : timerWindow_(timerWindow), lines_(lines) {}
    SipTestCaller(const SipTestCaller&) = delete;
    SipTestCaller& operator=(const SipTestCaller&) = delete;

    std::unique_ptr<TestCallHandle> Start(const SipAccount& account, const std::string& number,
                                          std::int32_t ringMs, Reports reports) override;
    // A WM_TIMER of the timer window; true when it was one of the test call's.
    bool OnTimer(UINT_PTR id);

private:
    friend class SipTestCallHandle;
    HWND timerWindow_;
    PhoneLines* lines_;
    SipTestCallHandle* current_ = nullptr; // the call alive now, if any
};

} // namespace didud
