#pragma once
// A dialog of ours (RFC 3261 section 12), made from a 2xx to our INVITE: the far end's tag and
// target, the route set, our CSeq; and the in-dialog requests the line sends on it, the ACK of
// that 2xx and the BYE.

#include "sip/sip_header_values.h"
#include "sip/sip_message.h"
#include "sip/sip_received.h"

#include <cstdint>
#include <string>
#include <vector>

namespace didud::sip {

struct Dialog {
    std::string callId;
    std::string localFrom; // our From, with our tag
    std::string remoteTo;  // the far end's To, with its tag
    std::string remoteTag;
    std::string remoteTarget;          // the Contact of the 2xx, else the INVITE's Request-URI
    std::vector<SipNameAddr> routeSet; // Record-Route of the 2xx, reversed
    std::uint32_t localCSeq = 0;       // the INVITE's CSeq number, then one more per request
};

// The dialog a 2xx to `invite` (the request as sent) makes. Our CSeq comes from our INVITE,
// never from the response (section 12.1.2).
Dialog DialogFrom2xx(const SipMessage& invite, const ReceivedMessage& response);

// The Request-URI and Route headers of a request inside the dialog (loose and strict routers).
std::string DialogRequestUri(const Dialog& dialog);
void AddDialogRoutes(const Dialog& dialog, SipMessage& request);

// The ACK of the 2xx: the INVITE's CSeq number and credentials (section 13.2.2.4), `via` with
// a branch of its own.
SipMessage BuildAck(const Dialog& dialog, const SipMessage& invite, const std::string& via);

// A BYE with the next CSeq of the dialog.
SipMessage BuildBye(Dialog& dialog, const std::string& via);

} // namespace didud::sip
