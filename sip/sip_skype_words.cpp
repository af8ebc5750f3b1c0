#include "sip/sip_skype_words.h"

#include "skype/next_token.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace didud {
namespace {

using Kind = sip::CallEvent::Kind;
using sip::CallEnd;

// How the line's call events read in Skype's words. After our hang-up every ending reads
// FINISHED: that is what the program waits for.
//
//   what happens on the line                          event        status
//   CALL accepted, INVITE sent or waiting for the net Placed       ROUTING
//   180 Ringing                                       Ringing      RINGING
//   183 Session Progress                              EarlyMedia   EARLYMEDIA
//   2xx (ACK sent at once)                            Answered     INPROGRESS
//   over after our hang-up, answered, far-end BYE     Finished     FINISHED
//   486 Busy Here, 600 Busy Everywhere                Busy         BUSY
//   403 Forbidden, 603 Decline                        Refused      REFUSED
//   other finals, no answer, no network, password     Failed       FAILED
struct EventWord {
    Kind kind;
    const char* status;
};
constexpr EventWord kEventWords[] = {
    {Kind::Placed, "ROUTING"},
    {Kind::Ringing, "RINGING"},
    {Kind::EarlyMedia, "EARLYMEDIA"},
    {Kind::Answered, "INPROGRESS"},
};
struct EndWord {
    CallEnd end;
    const char* status;
};
constexpr EndWord kEndWords[] = {
    {CallEnd::Finished, "FINISHED"},
    {CallEnd::Busy, "BUSY"},
    {CallEnd::Refused, "REFUSED"},
    {CallEnd::Failed, "FAILED"},
};

// The highest Skype protocol version the line answers with.
constexpr std::int32_t kLineProtocol = 4;
// Call records kept for GET CALL after their end.
constexpr std::size_t kCallsKept = 32;

// Skype's answers to commands it cannot take, in the client's own words.
constexpr const char* kUnknownCommand = "ERROR 2 Unknown command";
constexpr const char* kBadCallId = "ERROR 7 Invalid call id";
constexpr const char* kBadProperty = "ERROR 8 Unknown call property";
constexpr const char* kBadValue = "ERROR 9 Invalid value";
constexpr const char* kNoTarget = "ERROR 10 Missing target";

std::string Word(std::string& rest) {
    std::string token;
    NextToken(rest, kSkypeBlank, token);
    return token;
}

std::optional<std::int32_t> ParseId(const std::string& word) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::string StatusOf(const sip::CallEvent& event) {
    if (event.kind == Kind::Ended) {
        for (const EndWord& w : kEndWords) {
            if (w.end == event.end) {
                return w.status;
            }
        }
    }
    for (const EventWord& w : kEventWords) {
        if (w.kind == event.kind) {
            return w.status;
        }
    }
    return "";
}

} // namespace

SipSkypeWords::SipSkypeWords(SipLine& line) : line_(line) {
    line_.onCallEvent = [this](const sip::CallEvent& event) { OnCallEvent(event); };
}

SipSkypeWords::~SipSkypeWords() {
    line_.onCallEvent = nullptr;
}

void SipSkypeWords::Notify(const std::string& text) {
    if (onNotify) {
        auto handler = onNotify;
        handler(text);
    }
}

void SipSkypeWords::Report(std::int32_t id, CallRecord& record, const std::string& status) {
    if (record.status == status) {
        return;
    }
    record.status = status;
    Notify("CALL " + std::to_string(id) + " STATUS " + status);
}

void SipSkypeWords::OnCallEvent(const sip::CallEvent& event) {
    CallRecord& record = calls_[event.callId];
    if (event.kind == Kind::Placed) {
        record.number = event.number;
    }
    if (event.kind == Kind::Ended) {
        record.over = true;
    }
    Report(event.callId, record, StatusOf(event));
    // Old records go, oldest first, once over.
    while (calls_.size() > kCallsKept) {
        const auto oldest = std::find_if(calls_.begin(), calls_.end(),
                                         [](const auto& entry) { return entry.second.over; });
        if (oldest == calls_.end()) {
            break;
        }
        calls_.erase(oldest);
    }
}

void SipSkypeWords::HandleCommand(const std::string& text) {
    if (line_.ShuttingDown()) {
        return;
    }
    std::string rest = text;
    const std::string word = Word(rest);
    if (word == "NAME") {
        Notify(rest.empty() ? kBadValue : "OK");
    } else if (word == "PROTOCOL") {
        const auto asked = ParseId(Word(rest));
        const std::int32_t number = std::clamp(asked.value_or(1), 1, kLineProtocol);
        Notify("PROTOCOL " + std::to_string(number));
    } else if (word == "PING") {
        // Silence while the line cannot place a call: the program reads it as not responding.
        if (line_.State() == SipLineState::Ready) {
            Notify("PONG");
        }
    } else if (word == "SET") {
        CommandSet(rest);
    } else if (word == "GET") {
        CommandGet(rest);
    } else if (word == "CALL") {
        PlaceCall(rest);
    } else if (!word.empty()) {
        Notify(kUnknownCommand);
    }
}

void SipSkypeWords::PlaceCall(std::string rest) {
    const std::string number = Word(rest);
    if (number.empty()) {
        Notify(kNoTarget);
    } else if (!rest.empty() || !line_.PlaceCall(number)) {
        Notify(kBadValue);
    }
}

SipSkypeWords::CallTable::iterator SipSkypeWords::TakeCall(std::string& rest) {
    const auto id = ParseId(Word(rest));
    const auto found = id ? calls_.find(*id) : calls_.end();
    if (found == calls_.end()) {
        Notify(kBadCallId);
    }
    return found;
}

void SipSkypeWords::CommandSet(std::string rest) {
    const std::string object = Word(rest);
    if (object == "SILENT_MODE") {
        // A phone line has no sounds of its own to silence; the answer is Skype's.
        const std::string value = Word(rest);
        Notify(value == "ON" || value == "OFF" ? "SILENT_MODE " + value : kBadValue);
        return;
    }
    if (object != "CALL") {
        Notify(kUnknownCommand);
        return;
    }
    const auto found = TakeCall(rest);
    if (found == calls_.end()) {
        return;
    }
    const std::string property = Word(rest);
    const std::string value = Word(rest);
    if (property != "STATUS") {
        Notify(kBadProperty);
    } else if (value != "FINISHED") {
        Notify(kBadValue);
    } else if (found->second.over || !line_.HangUp(found->first)) {
        Notify("CALL " + std::to_string(found->first) + " STATUS " + found->second.status);
    }
}

void SipSkypeWords::CommandGet(std::string rest) {
    if (Word(rest) != "CALL") {
        Notify(kUnknownCommand);
        return;
    }
    const auto found = TakeCall(rest);
    if (found == calls_.end()) {
        return;
    }
    const std::string property = Word(rest);
    const std::string prefix = "CALL " + std::to_string(found->first) + " ";
    if (property == "PARTNER_HANDLE") {
        Notify(prefix + "PARTNER_HANDLE " + found->second.number);
    } else if (property == "STATUS") {
        Notify(prefix + "STATUS " + found->second.status);
    } else {
        Notify(kBadProperty);
    }
}

} // namespace didud
