#pragma once
// One test call from the "Phone line" dialog: through a line that speaks the Skype words, it
// dials the number, lets it ring for the ring time (counted from the first ringing or early
// media, as for the alert), hangs up at once when answered, and reports in plain words.

#include "app/controls.h"
#include "app/phone_line_form.h"
#include "skype/skype_control.h"

#include <cstdint>
#include <string>

namespace didud {

// Longer than a call can last without an answer (the line gives up after 32 s).
inline constexpr std::uint32_t TestCallSafetyMs = 40000;

class TTestCall {
public:
    TTestCall(SkypeTransport& transport, std::string number, std::int32_t ringMs,
              TestCaller::Reports reports);
    TTestCall(const TTestCall&) = delete;
    TTestCall& operator=(const TTestCall&) = delete;

    // Bound to window timers by the Windows layer.
    TTimer tmrRing;
    TTimer tmrSafety{TestCallSafetyMs, false};

    // Attaches to the line; the call is placed once the line accepts.
    void Start();
    // The line's own words for how the call ended; the first report of the end wins.
    void LineOutcome(const std::string& text);
    bool Finished() const { return finished_; }
    // Hangs the call up now, without a report (a call not placed yet is not placed any more).
    void HangUpNow();

private:
    void CallInfo(std::int32_t callId, TSkypeCallProperty property, const std::string& value);
    void HangUp();
    void Finish(const std::string& text);

    TSkypeControl control_;
    std::string number_;
    TestCaller::Reports reports_;
    std::int32_t callId_ = 0;
    bool ringing_ = false;
    bool finished_ = false;
};

} // namespace didud
