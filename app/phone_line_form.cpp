/*
 * Implements the "Phone line" dialog's model. FormShow loads the working copy into the controls.
 * The radio-button handlers keep one line and one transport checked, and FieldsChanged works out
 * again which controls are enabled and what error to show after every change. A test call sends
 * the values on screen through Fields to the TestCaller, whose reports come back into TestCallDone
 * and OfferCertificate. running_ gates those reports, so a late one after OK, Cancel or a finished
 * call changes nothing. btnOkClick is the one method that writes the working copy back.
 */
#include "app/phone_line_form.h"

#include "sip/sip_dial_target.h"
#include "sip/sip_user_part.h"

#include <utility>

namespace didud {

Tform_phoneline::Tform_phoneline(TSettings& settings, std::string number, std::int32_t ringMs,
                                 ServerTextCheck serverCheck, TestCaller* caller)
    : settings_(settings), number_(std::move(number)), ringMs_(ringMs),
      serverCheck_(std::move(serverCheck)), caller_(caller) {
    // The Skype button passes the opposite of its own state, so a checked Skype means SIP
    // unchecked and both clicks end in the same LineClicked decision.
    rbSkype.OnClick = [this] { LineClicked(!rbSkype.Checked()); };
    rbSip.OnClick = [this] { LineClicked(rbSip.Checked()); };
    // Each transport button passes its own transport; TransportClicked ignores the unchecking half
    // of a toggle.
    rbUdp.OnClick = [this] { TransportClicked(SipTransport::Udp, rbUdp.Checked()); };
    rbTcp.OnClick = [this] { TransportClicked(SipTransport::Tcp, rbTcp.Checked()); };
    rbTls.OnClick = [this] { TransportClicked(SipTransport::Tls, rbTls.Checked()); };
    // Nothing can be trusted until a test call has reported a refused certificate.
    btnTrustCertificate.SetEnabled(false);
}

void Tform_phoneline::FormShow() {
    const bool sip = settings_.PhoneLine == PhoneLineKind::Sip;
    // While switching_ is set, LineClicked and TransportClicked return at once, so these
    // SetChecked calls cannot start a nested switch.
    switching_ = true;
    rbSkype.SetChecked(!sip);
    rbSip.SetChecked(sip);
    // A stored transport outside the three leaves all three buttons clear, and Fields then keeps
    // the stored value.
    rbUdp.SetChecked(settings_.Sip.transport == SipTransport::Udp);
    rbTcp.SetChecked(settings_.Sip.transport == SipTransport::Tcp);
    rbTls.SetChecked(settings_.Sip.transport == SipTransport::Tls);
    switching_ = false;
    edtServer.SetText(settings_.Sip.server);
    edtUser.SetText(settings_.Sip.user);
    edtAuthName.SetText(settings_.Sip.authName);
    edtPassword.SetText(settings_.Sip.password);
    edtDialTarget.SetText(settings_.Sip.dialTarget);
    cbRegister.SetChecked(settings_.Sip.registerWithServer);
    // Emptied so that FieldsChanged can put its missing-number hint here.
    lblTestResult.SetText("");
    // Runs last so that enabled controls and the error match the loaded values.
    FieldsChanged();
}

// Radio buttons: the one clicked is checked and its partner cleared, whichever was clicked.
void Tform_phoneline::LineClicked(bool sipChecked) {
    // Re-entry caused by the SetChecked calls below stops here.
    if (switching_) {
        return;
    }
    switching_ = true;
    rbSip.SetChecked(sipChecked);
    rbSkype.SetChecked(!sipChecked);
    switching_ = false;
    FieldsChanged();
}

// Three radio buttons: the one checked clears the others (a click always checks its button).
void Tform_phoneline::TransportClicked(SipTransport transport, bool checked) {
    // A button being cleared, or a nested click from the SetChecked calls below, changes nothing.
    if (switching_ || !checked) {
        return;
    }
    switching_ = true;
    rbUdp.SetChecked(transport == SipTransport::Udp);
    rbTcp.SetChecked(transport == SipTransport::Tcp);
    rbTls.SetChecked(transport == SipTransport::Tls);
    switching_ = false;
}

// Only the first failing check's text is shown, in this order: server present, server accepted by
// serverCheck_ (skipped when none was given), user name, then number to call. A Skype line never
// has an error.
void Tform_phoneline::FieldsChanged() {
    const bool sip = rbSip.Checked();
    grpAccount.SetEnabled(sip);
    rbUdp.SetEnabled(sip);
    rbTcp.SetEnabled(sip);
    rbTls.SetEnabled(sip);
    cbRegister.SetEnabled(sip);
    std::string error;
    if (sip) {
        if (edtServer.Text().empty()) {
            error = EnterServerText;
        } else if (serverCheck_ && !serverCheck_(edtServer.Text())) {
            error = BadServerText;
        } else if (const auto problem = sip::CheckUserName(edtUser.Text());
                   problem != sip::UserNameProblem::None) {
            // What no account can hold is refused here, before it reaches the wire.
            error = sip::UserNameProblemText(problem);
        } else if (const auto target = sip::CheckDialTarget(edtDialTarget.Text());
                   target != sip::DialTargetProblem::None) {
            error = sip::DialTargetProblemText(target);
        }
    }
    // OK stays disabled while any error stands.
    btnOk.SetEnabled(error.empty());
    // Text and visibility are set only when they differ from what the label already holds.
    if (lblerror.Text() != error) {
        lblerror.SetText(error);
    }
    if (lblerror.Visible() == error.empty()) {
        lblerror.SetVisible(!error.empty());
    }
    const bool haveNumber = !TestNumber().empty();
    // For example, an empty dial target together with an empty options number leaves the button
    // disabled, as does a call already running.
    btnTestCall.SetEnabled(sip && error.empty() && haveNumber && caller_ != nullptr && !running_);
    // Until a test call has something to say, the result line says what it lacks.
    if (!running_ &&
        (lblTestResult.Text().empty() || lblTestResult.Text() == NeedPhoneNumberText)) {
        lblTestResult.SetText(haveNumber ? "" : NeedPhoneNumberText);
    }
}

std::string Tform_phoneline::TestNumber() const {
    const std::string& target = edtDialTarget.Text();
    // A typed target is dialled in sip::DialledForm; an empty one falls back to number_, which may
    // itself be empty.
    return target.empty() ? number_ : sip::DialledForm(target);
}

SipAccount Tform_phoneline::Fields() const {
    SipAccount fields = settings_.Sip; // what the dialog does not show stays as stored
    fields.server = edtServer.Text();
    fields.user = edtUser.Text();
    fields.authName = edtAuthName.Text();
    fields.password = edtPassword.Text();
    fields.dialTarget = edtDialTarget.Text(); // as typed; dialled in its DialledForm
    // Checked in the order TLS, TCP, UDP; with none checked the stored transport stays.
    if (rbTls.Checked()) {
        fields.transport = SipTransport::Tls;
    } else if (rbTcp.Checked()) {
        fields.transport = SipTransport::Tcp;
    } else if (rbUdp.Checked()) {
        fields.transport = SipTransport::Udp;
    }
    // A fingerprint trusted in this dialog replaces the stored pin; otherwise the stored pin
    // stays.
    if (trustedPin_) {
        fields.tlsPin = *trustedPin_;
    }
    fields.registerWithServer = cbRegister.Checked();
    return fields;
}

void Tform_phoneline::btnTestCallClick() {
    // Ignores clicks while the button is disabled or when no caller was given.
    if (!btnTestCall.Enabled() || caller_ == nullptr) {
        return;
    }
    call_.reset(); // the last call, long over, goes first
    // Set before Start so that reports delivered during Start are accepted.
    running_ = true;
    btnTestCall.SetEnabled(false);
    const std::string number = TestNumber();
    offeredPin_.clear();
    btnTrustCertificate.SetEnabled(false);
    lblTestResult.SetText("Calling " + number + " ...");
    TestCaller::Reports reports;
    // Progress arriving after Done, when running_ is false, is dropped so that the final text
    // stays.
    reports.Progress = [this](const std::string& text) {
        if (running_) {
            lblTestResult.SetText(text);
        }
    };
    reports.Done = [this](const std::string& text) { TestCallDone(text); };
    reports.CertificateRefused = [this](const std::string& fingerprint) {
        OfferCertificate(fingerprint);
    };
    // Start gets the values on screen, not the working copy, so a test needs no OK first.
    auto call = caller_->Start(Fields(), number, ringMs_, std::move(reports));
    // A call that could not even start has already reported; its handle is kept all the same.
    call_ = std::move(call);
}

// Only the first Done of a running call counts; after OK or Cancel running_ is false and the
// report is ignored.
void Tform_phoneline::TestCallDone(const std::string& text) {
    if (!running_) {
        return;
    }
    running_ = false;
    // When a certificate was offered during the call, its fingerprint and the trust hint follow
    // the outcome. For example, "Failed" with the pin "AB:CD" gives "Failed. The server's
    // certificate has the SHA-256 fingerprint AB:CD. Trust it ...".
    if (offeredPin_.empty()) {
        lblTestResult.SetText(text);
    } else {
        lblTestResult.SetText(text + ". " + CertificateFingerprintText + offeredPin_ +
                              TrustCertificateHintText);
        btnTrustCertificate.SetEnabled(true);
    }
    // Runs again now that running_ is false, which can enable the test call button once more.
    FieldsChanged();
}

void Tform_phoneline::OfferCertificate(const std::string& fingerprint) {
    // Kept only while a call runs; TestCallDone then shows it.
    if (running_) {
        offeredPin_ = fingerprint;
    }
}

void Tform_phoneline::btnTrustCertificateClick() {
    if (!btnTrustCertificate.Enabled() || offeredPin_.empty()) {
        return;
    }
    // The pin reaches the settings only through Fields at OK; Cancel discards it with the dialog.
    trustedPin_ = offeredPin_;
    offeredPin_.clear();
    btnTrustCertificate.SetEnabled(false);
    lblTestResult.SetText(CertificateTrustedText);
}

void Tform_phoneline::btnOkClick() {
    // running_ is cleared before the call is dropped, so no report from that call can touch the
    // labels any more.
    running_ = false;
    call_.reset();
    settings_.PhoneLine = rbSip.Checked() ? PhoneLineKind::Sip : PhoneLineKind::Skype;
    settings_.Sip = Fields();
}

void Tform_phoneline::btnCancelClick() {
    running_ = false;
    call_.reset();
}

} // namespace didud
