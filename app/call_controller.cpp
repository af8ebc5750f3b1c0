// The call controller of the main window's logic: the ping tick, recognising the alert call
// among Skype's call notifications, the ring and safety ticks, and silent mode after the call.
#include "app/main_form.h"

#include "app/alert_target.h"

#include <cstdio>

namespace didud {

// Runs every 2000 ms as constructed: Skype counts as alive only when a pong arrived since the
// previous tick, so one missed pong marks it dead and disables the alert box; the flag is cleared
// before the next ping so each tick judges a single round trip.
void TForm1::tmrPingSkypeTimer() {
    FSkypeAlive = FPongReceived;
    RefreshTrayState();
    RefreshStatus();
    if (!FSkypeAlive) {
        cbDidud.SetEnabled(false);
    }
    FPongReceived = false;
    SkypeControl1.Ping();
}

void TForm1::SkypeControl1Pong() {
    FPongReceived = true;
}

// A ROUTING value asks Skype for the call's partner handle; that answer comes back through this
// handler as cpPartnerHandle, and when it equals AlertTarget the call is adopted as the alert call
// and the 30 s safety timer starts.
void TForm1::SkypeControl1CallInfo(std::int32_t CallId, TSkypeCallProperty CallProperty,
                                   const std::string& Value) {
    services_.Log.WriteComposed([&] {
        char ids[48];
        std::snprintf(ids, sizeof ids, " (%d/%d)", static_cast<int>(CallId),
                      static_cast<int>(FDidudCallId));
        return "Skype.CallInfo : " + Value + ids;
    });

    if (Value == "ROUTING") {
        SkypeControl1.GetCallProperty(CallId, cpPartnerHandle);
    }

    if (CallProperty == cpPartnerHandle && Value == AlertTarget(services_.Settings)) {
        FDidudCallId = CallId;
        RingWaitStarted = false;
        tmrSafetyTimer.SetEnabled(true);
    }

    if (CallId == FDidudCallId && CallProperty == cpStatus) {
        // Both RINGING and EARLYMEDIA can be reported for one call; RingWaitStarted lets only the
        // first start the wait, so with RingingDuration 5000 the call is hung up 5 s after that
        // first report.
        if (!RingWaitStarted && (Value == "RINGING" || Value == "EARLYMEDIA")) {
            const std::int32_t ringTime = services_.Settings.RingingDuration;
            services_.Log.WriteComposed([&] {
                return "Skype.CallInfo : " + Value + " : Waiting " + std::to_string(ringTime) +
                       " ms ...";
            });
            tmrletRingPhone.SetInterval(static_cast<std::uint32_t>(ringTime));
            tmrletRingPhone.SetEnabled(true);
            RingWaitStarted = true;
        } else if (Value == "CANCELLED" || Value == "FINISHED" || Value == "MISSED") {
            EndAlertCall();
        } else if (Value == "INPROGRESS") {
            Log("Skype.CallInfo : /!\\ Call in progress, terminating ...");
            SkypeControl1.SetCallProperty(FDidudCallId, cpStatus, "FINISHED");
            EndAlertCall();
        }
    }
}

void TForm1::EndAlertCall() {
    const TSettings& settings = services_.Settings;
    if (settings.UseSilentMode && settings.DisableSMAfterCall) {
        SkypeControl1.SendCommand("SET SILENT_MODE OFF");
    }
    // Zero stands for no alert call, so later notifications carrying the old id no longer match.
    FDidudCallId = 0;
    tmrletRingPhone.SetEnabled(false);
    tmrSafetyTimer.SetEnabled(false);
}

void TForm1::tmrletRingPhoneTimer() {
    Log("Tmr.Ringing : Executing ...");
    // Zero: the call already ended before the ring wait ran out.
    if (FDidudCallId == 0) {
        return;
    }
    // FDidudCallId stays set here, so a later FINISHED status for this call still reaches
    // EndAlertCall.
    SkypeControl1.SetCallProperty(FDidudCallId, cpStatus, "FINISHED");
    tmrletRingPhone.SetEnabled(false);
    tmrSafetyTimer.SetEnabled(false);
    Log("Tmr.Ringing : Exiting ...");
}

void TForm1::tmrSafetyTimerTimer() {
    Log("Tmr.Safety : /!\\ Process longer than 30 sec, terminating ...");
    SkypeControl1.SetCallProperty(FDidudCallId, cpStatus, "FINISHED");
    EndAlertCall();
}

} // namespace didud
