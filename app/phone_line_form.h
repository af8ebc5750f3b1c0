#pragma once
// The "Phone line" dialog's logic: which line places the alert call (Skype or a SIP account),
// the account's values, and a test call with the values on screen. It edits the options
// dialog's working copy; the options' OK saves it.

#include "app/controls.h"
#include "app/settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace didud {

inline constexpr const char* PhoneLineCaption = "Phone line";
inline constexpr const char* PhoneLineSkypeText = "Skype";
inline constexpr const char* PhoneLineSipText = "SIP account";
inline constexpr const char* EnterServerText = "Enter the server: a host name or address";
inline constexpr const char* BadServerText = "The server must be host or host:port";
inline constexpr const char* EnterUserText = "Enter the user name";
inline constexpr const char* NeedPhoneNumberText =
    "Enter a phone number in the options or a number to call";
// After a test call refused for the server's certificate (its SHA-256 fingerprint follows).
inline constexpr const char* CertificateFingerprintText =
    "The server's certificate has the SHA-256 fingerprint ";
inline constexpr const char* TrustCertificateHintText =
    ". Trust it if it is your server's: \"Trust certificate\", then OK.";
inline constexpr const char* CertificateTrustedText =
    "This certificate will be trusted for the server once you press OK.";

// A test call in progress; dropping it hangs up and stops every report.
class TestCallHandle {
public:
    virtual ~TestCallHandle() = default;
};

// Places one test call: rings `number` for `ringMs` (ending earlier when the call fails or is
// answered, hanging up at once then), reporting progress and the end in plain words.
class TestCaller {
public:
    struct Reports {
        std::function<void(const std::string& text)> Progress; // "Calling +33…", "Ringing…"
        std::function<void(const std::string& text)> Done;     // what happened, once
        // Before Done, when the server's certificate was refused for a reason trusting it would
        // lift (not trusted, another name): its SHA-256 fingerprint "AB:CD:...".
        std::function<void(const std::string& fingerprint)> CertificateRefused;
    };
    virtual ~TestCaller() = default;
    virtual std::unique_ptr<TestCallHandle> Start(const SipAccount& account,
                                                  const std::string& number, std::int32_t ringMs,
                                                  Reports reports) = 0;
};

// Tells whether the server text can be used: host or host:port, an IPv4 or bracketed IPv6
// literal (a bare one without a port) or a DNS name.
using ServerTextCheck = std::function<bool(const std::string& text)>;

class Tform_phoneline {
public:
    // `settings` is the options dialog's working copy; `number` and `ringMs` are what a test
    // call dials when no number to call is on screen, and how long it rings (no number at all:
    // no test call possible).
    Tform_phoneline(TSettings& settings, std::string number, std::int32_t ringMs,
                    ServerTextCheck serverCheck, TestCaller* caller);
    Tform_phoneline(const Tform_phoneline&) = delete;
    Tform_phoneline& operator=(const Tform_phoneline&) = delete;

    // The line: two radio buttons, exactly one checked.
    TCheckBox rbSkype;
    TCheckBox rbSip;
    TEdit edtServer;
    TEdit edtUser;
    TEdit edtAuthName;
    TEdit edtPassword;
    TEdit edtDialTarget; // the number to call; empty: the options' phone number
    TCheckBox rbUdp;
    TCheckBox rbTcp;
    TCheckBox rbTls;
    TCheckBox cbRegister;
    TButton btnTestCall;
    TLabel lblTestResult;
    // Enabled while a certificate refused by the last test call can be trusted.
    TButton btnTrustCertificate;
    TLabel lblerror{"", false};
    TButton btnOk;
    // The account's boxes are enabled only for a SIP line.
    TButton grpAccount;

    void FormShow();
    // Called by the Windows layer after each edit of a box (the model already holds the text).
    void FieldsChanged();
    void btnTestCallClick();
    // Trusts the certificate the last test call was refused: its fingerprint goes into the
    // account as the pin (saved with OK).
    void btnTrustCertificateClick();
    // Copies the screen into the working copy (the test call, if any, is dropped).
    void btnOkClick();
    void btnCancelClick();

    bool TestCallRunning() const { return running_; }

private:
    void LineClicked(bool sipChecked);
    void TransportClicked(SipTransport transport, bool checked);
    SipAccount Fields() const;
    // What a test call dials: the number to call on screen, else the options' number.
    std::string TestNumber() const;
    void TestCallDone(const std::string& text);
    void OfferCertificate(const std::string& fingerprint);

    TSettings& settings_;
    std::string number_;
    std::int32_t ringMs_;
    ServerTextCheck serverCheck_;
    TestCaller* caller_;
    // Kept after the call ended (its reports may still be on the stack) until the next call or
    // the dialog's end.
    std::unique_ptr<TestCallHandle> call_;
    bool running_ = false;
    std::string offeredPin_;                // the refused certificate's fingerprint, if any
    std::optional<std::string> trustedPin_; // what the user trusted in this dialog
    bool switching_ = false;
};

} // namespace didud
