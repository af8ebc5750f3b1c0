/*
 * Turns each command text a client sends into the replies of a simulated telephony client, and
 * keeps the calls it has placed. Handle picks the command by its first word; call commands go to
 * PlaceCall, GetCall and SetCall, which read and change calls_. A reply that must wait carries a
 * delay, a call id and a status. The window side later checks it against the call through
 * DeliverStatus, which refuses statuses for calls that are over.
 */
#include "tools/skype-sim/responder.h"

#include "tools/simkit/words.h"

namespace skypesim {
namespace {

constexpr const char* kUnknownCommand = "ERROR 2 Unknown command";
constexpr const char* kBadCallId = "ERROR 7 Invalid call id";
constexpr const char* kBadProperty = "ERROR 8 Unknown call property";
constexpr const char* kBadValue = "ERROR 9 Invalid value";
constexpr const char* kNoTarget = "ERROR 10 Missing target";

// For example, id 1000, STATUS and RINGING give "CALL 1000 STATUS RINGING".
std::string CallText(long long id, std::string_view property, std::string_view value) {
    std::string text = "CALL ";
    text.append(std::to_string(id)).append(" ").append(property).append(" ").append(value);
    return text;
}

// Delayed replies are never synchronous. callId and callStatus let DeliverStatus drop them once
// the call is over.
Reply Delayed(long long id, const char* status, long long delayMs) {
    Reply reply;
    reply.text = CallText(id, "STATUS", status);
    reply.delayMs = delayMs;
    reply.callId = id;
    reply.callStatus = status;
    return reply;
}

} // namespace

bool IsOverStatus(std::string_view status) {
    return status == "FINISHED" || status == "CANCELLED" || status == "MISSED" ||
           status == "FAILED" || status == "REFUSED" || status == "BUSY";
}

// Only SyncMode::All sends ordinary replies from inside the client's WM_COPYDATA; SetCall widens
// this for its FINISHED reply.
Reply Responder::Immediate(std::string text) const {
    Reply reply;
    reply.text = std::move(text);
    reply.synchronous = settings_.sync == SyncMode::All;
    return reply;
}

Answer Responder::Handle(std::string_view command) {
    const simkit::Split split = simkit::SplitWord(command);
    const std::string_view word = split.head;
    Answer answer;
    if (word == "PING") {
        if (settings_.pong) {
            answer.replies.push_back(Immediate("PONG"));
        } else {
            answer.notes.push_back("no reply (pong off)");
        }
    } else if (word == "NAME") {
        answer.replies.push_back(Immediate(split.tail.empty() ? kBadValue : "OK"));
    } else if (word == "PROTOCOL") {
        const auto asked = simkit::ParseNumber(split.tail);
        // A fixed protocol setting wins. Otherwise the client's own number is echoed, or 1 when it
        // sent none. With the setting empty, "PROTOCOL 8" gets "PROTOCOL 8" and "PROTOCOL x" gets
        // "PROTOCOL 1".
        const long long number = settings_.protocol.value_or(asked.value_or(1));
        answer.replies.push_back(Immediate("PROTOCOL " + std::to_string(number)));
    } else if (word == "SET" && simkit::SplitWord(split.tail).head == "SILENT_MODE") {
        const std::string_view value = simkit::SplitWord(split.tail).tail;
        answer.replies.push_back(Immediate(value == "ON" || value == "OFF"
                                               ? "SILENT_MODE " + std::string(value)
                                               : std::string(kBadValue)));
    } else if (word == "SET" && simkit::SplitWord(split.tail).head == "CALL") {
        return SetCall(simkit::SplitWord(split.tail).tail);
    } else if (word == "GET" && simkit::SplitWord(split.tail).head == "CALL") {
        return GetCall(simkit::SplitWord(split.tail).tail);
    } else if (word == "CALL") {
        return PlaceCall(split.tail);
    } else {
        // Anything else gets error 2, including SET or GET with another second word.
        answer.replies.push_back(Immediate(kUnknownCommand));
    }
    return answer;
}

Answer Responder::PlaceCall(std::string_view target) {
    Answer answer;
    target = simkit::Trim(target);
    if (target.empty()) {
        answer.replies.push_back(Immediate(kNoTarget));
        return answer;
    }
    // Post-increment: with nextCallId 1000 this call is 1000 and the next is 1001. A reused id
    // overwrites the older call's entry.
    const long long id = settings_.nextCallId++;
    calls_[id] = Call{std::string(target), "ROUTING", false};
    answer.replies.push_back(Immediate(CallText(id, "STATUS", "ROUTING")));

    // With the defaults, RINGING is due 300 ms after ROUTING. When answer is on, INPROGRESS is due
    // at 300 + 1000 = 1300 ms. EARLYMEDIA shares RINGING's time and comes first by order.
    const long long ringAt = settings_.ringDelayMs;
    if (settings_.earlyMedia) {
        answer.replies.push_back(Delayed(id, "EARLYMEDIA", ringAt));
    }
    answer.replies.push_back(Delayed(id, "RINGING", ringAt));
    if (settings_.answer) {
        answer.replies.push_back(Delayed(id, "INPROGRESS", ringAt + settings_.answerDelayMs));
    }
    answer.notes.push_back("call " + std::to_string(id) + " to " + std::string(target));
    return answer;
}

Answer Responder::GetCall(std::string_view rest) {
    Answer answer;
    const simkit::Split split = simkit::SplitWord(rest);
    const auto id = simkit::ParseNumber(split.head);
    // An id that does not parse and an unknown id both get error 7.
    const auto call = id ? calls_.find(*id) : calls_.end();
    if (call == calls_.end()) {
        answer.replies.push_back(Immediate(kBadCallId));
        return answer;
    }
    const std::string_view property = simkit::Trim(split.tail);
    if (property == "PARTNER_HANDLE") {
        answer.replies.push_back(Immediate(CallText(*id, property, call->second.target)));
    } else if (property == "STATUS") {
        answer.replies.push_back(Immediate(CallText(*id, property, call->second.status)));
    } else {
        answer.replies.push_back(Immediate(kBadProperty));
    }
    return answer;
}

Answer Responder::SetCall(std::string_view rest) {
    Answer answer;
    const simkit::Split split = simkit::SplitWord(rest);
    const auto id = simkit::ParseNumber(split.head);
    const simkit::Split property = simkit::SplitWord(split.tail);
    // The id is checked first, so "SET CALL x STATUS FINISHED" gets error 7 even though the rest
    // is valid.
    if (!id || *id < 0) {
        answer.replies.push_back(Immediate(kBadCallId));
        return answer;
    }
    if (property.head != "STATUS" || simkit::Trim(property.tail) != "FINISHED") {
        // STATUS with any other value is error 9; any other property is error 8.
        answer.replies.push_back(Immediate(property.head == "STATUS" ? kBadValue : kBadProperty));
        return answer;
    }
    // Lenient on purpose: an id this client never placed is still "hung up", so a test can
    // drive the product's hang-up path without a placed call.
    auto call = calls_.find(*id);
    if (call == calls_.end()) {
        answer.notes.push_back("call " + std::to_string(*id) + " was not placed here");
    } else {
        call->second.status = "FINISHED";
        call->second.over = true;
    }
    Reply reply = Immediate(CallText(*id, "STATUS", "FINISHED"));
    // Both Finished and All send this reply from inside the client's WM_COPYDATA.
    reply.synchronous = settings_.sync != SyncMode::Off;
    answer.replies.push_back(std::move(reply));
    return answer;
}

bool Responder::DeliverStatus(long long callId, std::string_view status) {
    auto call = calls_.find(callId);
    // A call that was never placed counts as over too, so its delayed statuses are dropped.
    if (call == calls_.end() || call->second.over) {
        return false;
    }
    call->second.status = std::string(status);
    call->second.over = IsOverStatus(status);
    return true;
}

void Responder::ForceStatus(long long callId, std::string_view status) {
    // operator[] creates an entry with an empty target for an id that was never placed, so GET
    // CALL can report that id afterwards.
    Call& call = calls_[callId];
    call.status = std::string(status);
    call.over = IsOverStatus(status);
}

} // namespace skypesim
