#pragma once
// The SIP line in the Skype client's words: it reads the few command texts the program sends
// ("PING", "CALL +digits", "SET CALL n STATUS FINISHED", "GET CALL n STATUS", ...), turns them
// into calls on the line, and answers with the texts the client would send ("PONG",
// "CALL n STATUS RINGING", "ERROR 9 Invalid value", ...).

#include "sip/sip_line.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace didud {

class SipSkypeWords {
public:
    // Takes over `line.onCallEvent`. The line must outlive this.
    explicit SipSkypeWords(SipLine& line);
    ~SipSkypeWords();
    SipSkypeWords(const SipSkypeWords&) = delete;
    SipSkypeWords& operator=(const SipSkypeWords&) = delete;

    // One command text; the answers and later notifications go to onNotify.
    void HandleCommand(const std::string& text);
    std::function<void(const std::string& notification)> onNotify;

private:
    struct CallRecord {
        std::string number; // as the program sent it
        std::string status; // the status last reported
        bool over = false;
    };

    using CallTable = std::map<std::int32_t, CallRecord>;

    void OnCallEvent(const sip::CallEvent& event);
    // The call the next word names; end(), with the invalid-call-id error said, when none.
    CallTable::iterator TakeCall(std::string& rest);
    void PlaceCall(std::string rest);
    void CommandSet(std::string rest);
    void CommandGet(std::string rest);
    void Report(std::int32_t id, CallRecord& record, const std::string& status);
    void Notify(const std::string& text);

    SipLine& line_;
    CallTable calls_;
};

} // namespace didud
