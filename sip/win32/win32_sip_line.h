#pragma once
// Win32SipLine: the SIP phone line inside the program. It owns the portable SipLine, the
// SipSkypeTransport the Skype link attaches to, a hidden message window, the socket to the
// server (UDP or TCP, events through WSAAsyncSelect on that window), the timer that wakes the
// line at its next deadline, and the queue of posted notifications. All on the UI thread.

#include "sip/sip_account.h"
#include "sip/sip_line.h"
#include "sip/sip_skype_transport.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace didud {

class Win32SipLineImpl;

class Win32SipLine {
public:
    // Starts at once: the server name is looked up (off the UI thread), then the line
    // registers or checks the server with OPTIONS. A SipAccount without server or user makes
    // a line that stays NotConfigured and never sends anything.
    Win32SipLine(HINSTANCE instance, const SipAccount& account);
    // Unregisters without waiting (one REGISTER with Expires: 0 when registered); call
    // Shutdown() first to wait for the server's answer.
    ~Win32SipLine();
    Win32SipLine(const Win32SipLine&) = delete;
    Win32SipLine& operator=(const Win32SipLine&) = delete;

    // The transport to give TSkypeControl in place of the window-message one.
    SkypeTransport& Transport();
    // The line itself (commands, state, last call outcome).
    SipLine& Line();

    SipLineState State() const;
    const std::string& LastCallOutcome() const;

    // Raised on the UI thread when the line's state changes / a call ended.
    std::function<void(SipLineState state)> OnStateChanged;
    std::function<void(const std::string& outcome)> OnCallOutcome;
    // One line per SIP request or response (method and code only), drop and error reports.
    std::function<void(const std::string& line)> OnLog;

    // Ends calls and unregisters, pumping this thread's messages until done or `maxWaitMs`.
    void Shutdown(DWORD maxWaitMs);

private:
    std::unique_ptr<Win32SipLineImpl> impl_;
};

} // namespace didud
