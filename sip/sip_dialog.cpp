#include "sip/sip_dialog.h"

#include "sip/sip_request_factory.h"

namespace didud::sip {
namespace {

bool IsLooseRoute(const std::string& route) {
    const auto parsed = ParseNameAddr(route);
    if (!parsed) {
        return true;
    }
    // The lr parameter sits inside the URI, before its end.
    const std::size_t semi = parsed->uri.find(';');
    return semi != std::string::npos &&
           FindParam(std::string_view(parsed->uri).substr(semi), "lr").has_value();
}

SipMessage InDialogRequest(const Dialog& d, const std::string& method, std::uint32_t cseq,
                           const std::string& via) {
    SipMessage m =
        MakeRequest(method, DialogRequestUri(d), d.localFrom, d.remoteTo, d.callId, cseq);
    m.headers.insert(m.headers.begin(), SipHeader{"Via", via});
    AddDialogRoutes(d, m);
    m.Add("User-Agent", kUserAgent);
    return m;
}

} // namespace

Dialog DialogFrom2xx(const SipMessage& invite, const SipMessage& response) {
    Dialog d;
    const std::string* callId = invite.Find("Call-ID");
    const std::string* from = invite.Find("From");
    const std::string* to = response.Find("To");
    d.callId = callId != nullptr ? *callId : "";
    d.localFrom = from != nullptr ? *from : "";
    d.remoteTo = to != nullptr ? *to : "";
    d.remoteTag = TagOf(d.remoteTo);
    d.remoteTarget = invite.uri;
    const std::vector<std::string> contacts = response.All("Contact");
    if (!contacts.empty()) {
        if (const auto parsed = ParseNameAddr(contacts.front())) {
            d.remoteTarget = parsed->uri;
        }
    }
    const std::vector<std::string> recordRoute = response.All("Record-Route");
    d.routeSet.assign(recordRoute.rbegin(), recordRoute.rend());
    const std::string* cseq = invite.Find("CSeq");
    const auto parsed = cseq != nullptr ? ParseCSeq(*cseq) : std::nullopt;
    d.localCSeq = parsed ? parsed->number : 1;
    return d;
}

std::string DialogRequestUri(const Dialog& d) {
    if (!d.routeSet.empty() && !IsLooseRoute(d.routeSet.front())) {
        // A strict router: the first route becomes the Request-URI.
        const auto parsed = ParseNameAddr(d.routeSet.front());
        return parsed ? parsed->uri : d.remoteTarget;
    }
    return d.remoteTarget;
}

void AddDialogRoutes(const Dialog& d, SipMessage& request) {
    if (d.routeSet.empty()) {
        return;
    }
    if (IsLooseRoute(d.routeSet.front())) {
        for (const std::string& route : d.routeSet) {
            request.Add("Route", route);
        }
        return;
    }
    for (std::size_t i = 1; i < d.routeSet.size(); ++i) {
        request.Add("Route", d.routeSet[i]);
    }
    request.Add("Route", "<" + d.remoteTarget + ">");
}

SipMessage BuildAck(const Dialog& dialog, const SipMessage& invite, const std::string& via) {
    SipMessage ack = InDialogRequest(dialog, "ACK", dialog.localCSeq, via);
    ack.Remove("User-Agent");
    for (const SipHeader& h : invite.headers) {
        if (h.name == "Authorization" || h.name == "Proxy-Authorization") {
            ack.Add(h.name, h.value);
        }
    }
    return ack;
}

SipMessage BuildBye(Dialog& dialog, const std::string& via) {
    return InDialogRequest(dialog, "BYE", ++dialog.localCSeq, via);
}

} // namespace didud::sip
