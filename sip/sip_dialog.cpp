/*
 * Builds the dialog state from the 2xx to our INVITE, and the ACK and BYE sent inside that dialog.
 * DialogFrom2xx takes the Call-ID, From and CSeq from the INVITE as sent, and the To, tag, Contact
 * and Record-Route from the response. DialogRequestUri and AddDialogRoutes then read the route
 * set, with a loose or a strict first hop, to choose the Request-URI and the Route headers.
 * InDialogRequest joins these with the caller's Via. BuildBye raises localCSeq before using it, so
 * it needs the Dialog itself; BuildAck reuses the INVITE's number.
 */
#include "sip/sip_dialog.h"

#include "sip/sip_request_factory.h"
#include "sip/sip_uri.h"

#include <algorithm>

namespace didud::sip {
namespace {

// A loose router has the lr parameter in its URI (RFC 3261 section 19.1.1).
bool IsLooseRoute(const SipNameAddr& route) {
    // A route whose URI does not parse counts as loose, so it stays in the Route headers and never
    // becomes the Request-URI.
    const auto uri = ParseSipUri(route.uri);
    return !uri || std::any_of(uri->params.begin(), uri->params.end(),
                               [](const SipUriParam& p) { return EqualsNoCase(p.name, "lr"); });
}

// The URI through Bracketed, then the name-addr's header parameters exactly as received.
std::string RouteValue(const SipNameAddr& route) {
    return Bracketed(route.uri) + route.params;
}

SipMessage InDialogRequest(const Dialog& d, const std::string& method, std::uint32_t cseq,
                           const std::string& via) {
    SipMessage m =
        MakeRequest(method, DialogRequestUri(d), d.localFrom, d.remoteTo, d.callId, cseq);
    // Via is put ahead of every header MakeRequest already added.
    m.headers.insert(m.headers.begin(), SipHeader{"Via", via});
    AddDialogRoutes(d, m);
    m.Add("User-Agent", kUserAgent);
    return m;
}

} // namespace

Dialog DialogFrom2xx(const SipMessage& invite, const ReceivedMessage& response) {
    Dialog d;
    const std::string* callId = invite.Find("Call-ID");
    const std::string* from = invite.Find("From");
    const std::string* to = response.message.Find("To");
    d.callId = callId != nullptr ? *callId : "";
    d.localFrom = from != nullptr ? *from : "";
    d.remoteTo = to != nullptr ? *to : "";
    d.remoteTag = response.toTag;
    d.remoteTarget = response.contacts.empty() ? invite.uri : response.contacts.front().uri;
    // Reversed, so the first route is the hop nearest us and the last is the one nearest the far
    // end.
    d.routeSet.assign(response.recordRoute.rbegin(), response.recordRoute.rend());
    const std::string* cseq = invite.Find("CSeq");
    const auto parsed = cseq != nullptr ? ParseCSeq(*cseq) : std::nullopt;
    // A missing or unparsable CSeq falls back to 1.
    d.localCSeq = parsed ? parsed->number : 1;
    return d;
}

std::string DialogRequestUri(const Dialog& d) {
    if (!d.routeSet.empty() && !IsLooseRoute(d.routeSet.front())) {
        // A strict router: the first route becomes the Request-URI.
        return d.routeSet.front().uri;
    }
    return d.remoteTarget;
}

void AddDialogRoutes(const Dialog& d, SipMessage& request) {
    if (d.routeSet.empty()) {
        return;
    }
    if (IsLooseRoute(d.routeSet.front())) {
        for (const SipNameAddr& route : d.routeSet) {
            request.Add("Route", RouteValue(route));
        }
        return;
    }
    // Strict first hop: that route is already the Request-URI, so it is skipped and the remote
    // target goes last. With routes A (strict) and B, the request goes to A and carries Route B
    // and then the remote target.
    for (std::size_t i = 1; i < d.routeSet.size(); ++i) {
        request.Add("Route", RouteValue(d.routeSet[i]));
    }
    request.Add("Route", Bracketed(d.remoteTarget));
}

SipMessage BuildAck(const Dialog& dialog, const SipMessage& invite, const std::string& via) {
    SipMessage ack = InDialogRequest(dialog, "ACK", dialog.localCSeq, via);
    // The ACK carries no User-Agent, but it does carry the INVITE's credentials, so a proxy that
    // challenged the INVITE accepts the ACK too.
    ack.Remove("User-Agent");
    for (const SipHeader& h : invite.headers) {
        if (h.name == "Authorization" || h.name == "Proxy-Authorization") {
            ack.Add(h.name, h.value);
        }
    }
    return ack;
}

SipMessage BuildBye(Dialog& dialog, const std::string& via) {
    // Pre-increment: after an INVITE with CSeq 5 the first BYE carries 6, and each later call adds
    // one more.
    return InDialogRequest(dialog, "BYE", ++dialog.localCSeq, via);
}

} // namespace didud::sip
