#pragma once
// What the line answers requests that come in. It takes no calls: a new INVITE is busy; inside
// a call of ours a re-INVITE or UPDATE is declined and the call goes on; the far end's BYE ends
// it; OPTIONS are answered; anything else is refused with the reason RFC 3261 gives.

#include "sip/sip_message.h"
#include "sip/sip_received.h"

#include <string>

namespace didud::sip {

struct IncomingAnswer {
    int code = 0; // 0: not answered (ACK)
    const char* reason = "";
};

// `inDialog`: the request belongs to a dialog of ours (Call-ID and both tags).
IncomingAnswer AnswerFor(const ReceivedMessage& request, bool inDialog);

// The response: the request's Via, From, To (with `toTag` added when it has none), Call-ID
// and CSeq; Allow where the method asks for it.
SipMessage BuildResponse(const ReceivedMessage& request, const IncomingAnswer& answer,
                         const std::string& toTag);

} // namespace didud::sip
