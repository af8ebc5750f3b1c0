#pragma once
// Win32SipLine: the SIP phone line inside the program. It owns the portable SipLine, the
// SipSkypeTransport the Skype link attaches to, a task window (the queue of posted
// notifications, socket events and the line's timers), the socket to the server (UDP or TCP,
// events through WSAAsyncSelect) and the name lookup. All on the UI thread.

#include "desktop/win32/task_window.h"
#include "desktop/win32/win32_error.h"
#include "sip/sip_account.h"
#include "sip/sip_line.h"
#include "sip/reconnect_pause.h"
#include "sip/sip_server_list.h"
#include "sip/sip_skype_transport.h"
#include "sip/win32/big_request_stream.h"
#include "sip/win32/sip_socket.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace didud {

struct LookupJob;

class Win32SipLine {
public:
    // Starts at once: the server name is looked up (off the UI thread), then the line
    // registers or checks the server with OPTIONS. A SipAccount without server or user makes
    // a line that stays NotConfigured and never sends anything. When the line's window or
    // Winsock cannot be had, the failure goes to `errors` and the line is NotReachable.
    Win32SipLine(HINSTANCE instance, const SipAccount& account, ErrorReport errors = {});
    // Unregisters without waiting (one REGISTER with Expires: 0 when registered); call
    // Shutdown() first to wait for the server's answer.
    ~Win32SipLine();
    Win32SipLine(const Win32SipLine&) = delete;
    Win32SipLine& operator=(const Win32SipLine&) = delete;

    // The transport to give TSkypeControl in place of the window-message one.
    SkypeTransport& Transport() { return transport_; }
    // The line itself (commands, state, last call outcome).
    SipLine& Line() { return line_; }
    const SipAccount& Account() const { return account_; }

    // The fingerprint ("AB:CD:...") of the server certificate the last TLS connection refused
    // for a reason the user can lift by trusting it (not trusted, another name); else empty.
    std::string RefusedCertificate() const;

    SipLineState State() const { return line_.State(); }
    const std::string& LastCallOutcome() const { return line_.LastCallOutcome(); }

    // Raised on the UI thread when the line's state changes / a call ended.
    std::function<void(SipLineState state)> OnStateChanged;
    std::function<void(const std::string& outcome)> OnCallOutcome;
    // One line per SIP request or response (method and code only), drop and error reports.
    std::function<void(const std::string& line)> OnLog;

    // Ends calls and unregisters, pumping this thread's messages until done or `maxWaitMs`.
    void Shutdown(DWORD maxWaitMs);

private:
    SipLineEnvironment Environment();
    std::optional<LRESULT> HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void FailAtStart(const char* what, DWORD error);
    // `cycle`: a lookup for a registration cycle, while the line may be up on a server.
    void StartLookup(bool cycle = false);
    bool LookupRunning();
    void OnLookedUp();
    void OpenCurrentServer();
    void OpenSocket(const sockaddr_storage& server);
    // A transport error: the next server of the list, or not reachable (and a fresh lookup
    // later) once every server failed.
    void Fail(const std::string& reason);
    // The line asks for the next server (no answer, 503).
    void NextServer(const std::string& reason);
    void ArmTimer();
    UINT RetryPauseMs();
    void JoinLookup();

    SipAccount account_;
    ErrorReport errors_;
    WinsockSession winsock_;
    TaskWindow window_;
    SipLine line_;
    SipSkypeTransport transport_;
    SipSocket socket_;
    // Over UDP: the requests too big for a datagram.
    BigRequestStream bigRequests_;
    sip::ReconnectPause reconnectPause_;
    // The servers to try, best first, and their socket addresses by text.
    sip::ServerList servers_;
    std::map<std::string, sockaddr_storage> addresses_;
    bool serverIsName_ = false;
    std::shared_ptr<LookupJob> job_;
    std::thread lookup_;
    bool lookupForCycle_ = false;
    bool shutdownStarted_ = false;
    bool closing_ = false;
};

} // namespace didud
