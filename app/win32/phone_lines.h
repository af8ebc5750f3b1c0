#pragma once
// The phone line the program talks through, chosen by the settings: Skype's window messages
// (the default) or the SIP line. The Skype link is made once on the switchable transport; a
// change of line or of the SIP account takes effect when Apply() is called (at start and after
// the options' OK), and the caller attaches the link again.

#include "app/phone_line_status.h"
#include "app/settings.h"
#include "app/switchable_transport.h"
#include "desktop/win32/win32_error.h"
#include "sip/win32/win32_sip_line.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace didud {

class PhoneLines {
public:
    // Failures of the SIP line's start go to `errors`.
    PhoneLines(HINSTANCE instance, SkypeTransport& skype, ErrorReport errors = {});
    PhoneLines(const PhoneLines&) = delete;
    PhoneLines& operator=(const PhoneLines&) = delete;
    ~PhoneLines();

    SkypeTransport& Transport() { return transport_; }
    // Puts the line the settings choose behind the transport; true when the line changed.
    bool Apply(const TSettings& settings);
    // The SIP line's state while it is in use; nothing on the Skype line.
    std::optional<SipLineState> Status() const;
    // Why the SIP line in use is not reachable, when it knows; empty otherwise.
    std::string StatusReason() const;
    // The SIP line in use; null on the Skype line.
    Win32SipLine* SipLineInUse() { return sip_.get(); }

    // The SIP line in use lent to a test call: while the loan lasts the program's link lets go
    // of the line (its pings go unanswered) and the borrower attaches to Transport().
    class Loan {
    public:
        explicit Loan(PhoneLines& lines);
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        ~Loan();
        SkypeTransport& Transport() { return line_.Transport(); }
        Win32SipLine& Line() { return line_; }

    private:
        PhoneLines& lines_;
        Win32SipLine& line_;
    };
    // Null on the Skype line or while the line is lent already.
    std::unique_ptr<Loan> LendSipLine();

    // One line per SIP request or response, for the debug log.
    std::function<void(const std::string& line)> OnLog;
    // Hangs up and unregisters before the program ends (bounded wait).
    void Shutdown();

private:
    HINSTANCE instance_;
    SkypeTransport& skype_;
    ErrorReport errors_;
    SwitchableTransport transport_;
    std::unique_ptr<Win32SipLine> sip_;
    bool lent_ = false;
};

} // namespace didud
