/*
 * Drives one test call through a TSkypeControl on the given transport: Start arms the safety timer
 * and attaches, attach success places the call, and status reports start the ring timer, hang up
 * on answer or finish on an end status. Finish alone stops both timers and sends Done, guarded by
 * finished_ so only the first outcome is reported; HangUpNow sets the flag without any report.
 */
#include "app/test_call.h"

#include <utility>

namespace didud {

namespace {

// Words for a call's end when the line gives none of its own.
const char* EndWords(const std::string& status) {
    if (status == "BUSY") {
        return "Busy";
    }
    if (status == "REFUSED") {
        return "Refused";
    }
    if (status == "FAILED") {
        return "The call failed";
    }
    if (status == "MISSED" || status == "CANCELLED") {
        return "Not answered";
    }
    return "The call ended";
}

bool IsEnd(const std::string& status) {
    return status == "FINISHED" || status == "CANCELLED" || status == "MISSED" ||
           status == "BUSY" || status == "REFUSED" || status == "FAILED";
}

} // namespace

// A ring time of zero or less falls back to 1000 ms.
TTestCall::TTestCall(SkypeTransport& transport, std::string number, std::int32_t ringMs,
                     TestCaller::Reports reports)
    : tmrRing(static_cast<std::uint32_t>(ringMs > 0 ? ringMs : 1000), false), control_(transport),
      number_(std::move(number)), reports_(std::move(reports)) {
    // Ring time over: hang up and let the line's end status give the report.
    tmrRing.OnTimer = [this] {
        tmrRing.SetEnabled(false);
        HangUp();
    };
    // Reports even when no call id was ever seen, so the dialog always gets an end.
    tmrSafety.OnTimer = [this] {
        HangUp();
        Finish("No result from the line after " + std::to_string(TestCallSafetyMs / 1000) + " s");
    };
    control_.OnAttachSuccess = [this](TSkypeControl&) {
        // Keeps a second attach success, or one after HangUpNow, from placing another call.
        if (!finished_ && callId_ == 0) {
            control_.PlaceCall(number_);
        }
    };
    control_.OnCallInfo = [this](std::int32_t callId, TSkypeCallProperty property,
                                 const std::string& value) { CallInfo(callId, property, value); };
}

void TTestCall::Start() {
    tmrSafety.SetEnabled(true);
    control_.Attach(4);
}

void TTestCall::CallInfo(std::int32_t callId, TSkypeCallProperty property,
                         const std::string& value) {
    if (property != cpStatus || finished_) {
        return;
    }
    if (callId_ == 0) {
        callId_ = callId; // the only call this line carries is ours
    }
    // Status of any other call is ignored.
    if (callId != callId_) {
        return;
    }
    // Only the first RINGING or EARLYMEDIA starts the ring timer; a later one does not restart the
    // count.
    if ((value == "RINGING" || value == "EARLYMEDIA") && !ringing_) {
        ringing_ = true;
        tmrRing.SetEnabled(true);
        if (reports_.Progress) {
            reports_.Progress("Ringing ...");
        }
    } else if (value == "INPROGRESS") {
        if (reports_.Progress) {
            reports_.Progress("Answered: hanging up ...");
        }
        HangUp();
    } else if (IsEnd(value)) {
        // The line's own words normally came first; these are for a line without any.
        Finish(EndWords(value));
    }
}

void TTestCall::HangUp() {
    // Before the line has reported a call id there is nothing to hang up.
    if (callId_ != 0) {
        control_.SetCallProperty(callId_, cpStatus, "FINISHED");
    }
}

void TTestCall::HangUpNow() {
    HangUp();
    // Whoever ends the call early wants no report of it.
    finished_ = true;
    tmrRing.SetEnabled(false);
    tmrSafety.SetEnabled(false);
}

void TTestCall::LineOutcome(const std::string& text) {
    Finish(text);
}

void TTestCall::Finish(const std::string& text) {
    if (finished_) {
        return;
    }
    finished_ = true;
    tmrRing.SetEnabled(false);
    tmrSafety.SetEnabled(false);
    if (reports_.Done) {
        reports_.Done(text);
    }
}

} // namespace didud
