/*
 * Decides the status of each request that comes in and builds the response to it. AnswerFor picks
 * a code and reason from the method and from whether the request belongs to one of our dialogs.
 * Code 0, for ACK, means no response. BuildResponse copies the routing and identity headers and
 * gives the To a tag when it has none.
 */
#include "sip/sip_incoming.h"

#include "sip/sip_request_factory.h"

#include <algorithm>
#include <string_view>

namespace didud::sip {
namespace {

// Sent for BYE and CANCEL outside our dialogs, and for an INVITE or UPDATE that names a dialog we
// do not have.
constexpr IncomingAnswer kNoSuchCall{481, "Call/Transaction Does Not Exist"};

// Methods the line knows of and does not take: 405 with Allow. Others get 501.
constexpr std::string_view kKnownMethods[] = {"REGISTER", "SUBSCRIBE", "NOTIFY", "MESSAGE",
                                              "INFO",     "REFER",     "PRACK",  "PUBLISH"};

} // namespace

IncomingAnswer AnswerFor(const ReceivedMessage& request, bool inDialog) {
    const std::string& method = request.message.method;
    if (method == "ACK") {
        // An ACK is never answered.
        return {};
    }
    if (method == "BYE") {
        return inDialog ? IncomingAnswer{200, "OK"} : kNoSuchCall;
    }
    if (method == "INVITE" || method == "UPDATE") {
        if (inDialog) {
            return {488, "Not Acceptable Here"};
        }
        // An INVITE with no To tag is a new call and is busy. One with a To tag claims a dialog we
        // lack and gets 481, as does any UPDATE outside a dialog.
        return request.toTag.empty() && method == "INVITE" ? IncomingAnswer{486, "Busy Here"}
                                                           : kNoSuchCall;
    }
    if (method == "OPTIONS") {
        return {200, "OK"};
    }
    if (method == "CANCEL") {
        // Every INVITE is answered at once: there is never one left to cancel.
        return kNoSuchCall;
    }
    // The method name must match exactly, case included: "register" gets 501.
    if (std::find(std::begin(kKnownMethods), std::end(kKnownMethods), method) !=
        std::end(kKnownMethods)) {
        return {405, "Method Not Allowed"};
    }
    return {501, "Not Implemented"};
}

SipMessage BuildResponse(const ReceivedMessage& request, const IncomingAnswer& answer,
                         const std::string& toTag) {
    const SipMessage& m = request.message;
    SipMessage r;
    r.isRequest = false;
    r.status = answer.code;
    r.reason = answer.reason;
    for (const SipHeader& h : m.headers) {
        // Every Via is copied in order, so the response retraces the request's path.
        if (h.name == "Via") {
            r.Add("Via", h.value);
        }
    }
    for (const char* name : {"From", "To", "Call-ID", "CSeq"}) {
        // Headers missing from the request are left out.
        if (const std::string* value = m.Find(name)) {
            r.Add(name, *value);
        }
    }
    if (request.toTag.empty()) {
        // Appends ";tag=" and toTag to the To value: "<sip:a@b>" with tag x becomes
        // "<sip:a@b>;tag=x".
        r.Set("To", *r.Find("To") + ";tag=" + toTag);
    }
    // Allow goes on a 405 and on every answer to OPTIONS, INVITE or UPDATE.
    if (answer.code == 405 || m.method == "OPTIONS" || m.method == "INVITE" ||
        m.method == "UPDATE") {
        r.Add("Allow", kAllow);
    }
    r.Add("Server", kUserAgent);
    return r;
}

} // namespace didud::sip
