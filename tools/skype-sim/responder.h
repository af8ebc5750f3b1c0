#pragma once
// What the simulated client answers to each command text, and the life of the calls it places.
// No windows here: the window side delivers the replies, now or after their delay.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skypesim {

enum class SyncMode {
    Off,      // every reply goes out after the client's WM_COPYDATA has returned
    Finished, // the reply to "SET CALL id STATUS FINISHED" is sent from inside that WM_COPYDATA
    All,      // every immediate reply is sent from inside the WM_COPYDATA that asked for it
};

struct Settings {
    bool pong = true;
    long long attachStatus = 0;
    std::optional<long long> protocol; // empty: echo the client's number
    long long ringDelayMs = 300;
    long long answerDelayMs = 1000;
    bool earlyMedia = false;
    bool answer = false;
    SyncMode sync = SyncMode::Off;
    long long nextCallId = 1000;
};

struct Reply {
    std::string text;
    long long delayMs = 0;    // 0: as soon as the client's send has returned
    long long callId = -1;    // a delayed call status is dropped once that call is over
    bool synchronous = false; // send before the client's WM_COPYDATA returns
    std::string callStatus;   // for a delayed call status: the status it reports
};

struct Answer {
    std::vector<Reply> replies;     // in order
    std::vector<std::string> notes; // printed, for the person watching
};

class Responder {
public:
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }

    Answer Handle(std::string_view command);

    // A delayed status of a call is due: false when the call is over (drop it); otherwise the
    // status is recorded as the call's.
    bool DeliverStatus(long long callId, std::string_view status);
    // A status pushed by hand ("callstatus"); over-statuses end the call.
    void ForceStatus(long long callId, std::string_view status);

private:
    struct Call {
        std::string target;
        std::string status;
        bool over = false;
    };

    Answer PlaceCall(std::string_view target);
    Answer GetCall(std::string_view rest);
    Answer SetCall(std::string_view rest);
    Reply Immediate(std::string text) const;

    Settings settings_;
    std::map<long long, Call> calls_;
};

bool IsOverStatus(std::string_view status);

} // namespace skypesim
