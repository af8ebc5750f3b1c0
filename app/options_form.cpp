/*
 * Backs the options dialog and the one-time start-up check of the phone number. FormShow copies
 * the settings into the controls and into PhoneLineCopy, then runs the handlers that tie dependent
 * controls together. btnOkClick copies the controls back, takes the phone line kind and SIP
 * settings from PhoneLineCopy, and saves. TStartupPhoneCheck::Run acts only on its first call.
 */
#include "app/options_form.h"

#include "app/alert_target.h"

#include <algorithm>

namespace didud {

// Digits only: "0612" passes, while "+33", "06 12" and the empty string fail, so callers remove
// blanks before the check.
bool IsValidPhoneNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Example: 2500 ms gives 2, 500 gives 0 and is raised to 1, and 20000 gives 20 and is lowered to
// 15.
int RingSecondsFor(std::int32_t ringingDuration) {
    // Integer division rounds toward zero; the track bar then keeps the value in its range.
    const std::int32_t seconds = ringingDuration / 1000;
    return static_cast<int>(std::clamp<std::int32_t>(seconds, 1, 15));
}

Tform_options::Tform_options(TSettings& settings, RegistryAccess& settingsRegistry,
                             const PasswordProtector* passwords)
    : settings_(settings), settingsRegistry_(settingsRegistry), passwords_(passwords) {
    tbseconds.OnChange = [this] { tbsecondsChange(); };
    cbSM.OnClick = [this] { cbSMClick(); };
    cbUseIcon.OnClick = [this] { cbUseIconClick(); };
}

void Tform_options::FormShow() {
    cbSM.SetChecked(settings_.UseSilentMode);
    cbDisableSMAfterCall.SetChecked(settings_.DisableSMAfterCall);
    cbAutoRun.SetChecked(settings_.StartWithWindows);
    cbStartMinimized.SetChecked(settings_.StartMinimized);
    cbUseIcon.SetChecked(settings_.UseTrayIcon);
    cbDCActivate.SetChecked(settings_.DBClickToActivate);
    cbMinimizeOnDidudOn.SetChecked(settings_.MinimizeOnDidudOn);
    tbseconds.SetPosition(RingSecondsFor(settings_.RingingDuration));
    edtPhoneNumber.SetText(settings_.PhoneNumber);
    PhoneLineCopy = settings_;

    // Loading may already have run some of them; the state must not depend on which.
    tbsecondsChange();
    cbSMClick();
    cbUseIconClick();
    edtPhoneNumberChange();
}

void Tform_options::tbsecondsChange() {
    lblseconds.SetText(std::to_string(tbseconds.Position()) + " second(s)");
}

void Tform_options::cbSMClick() {
    cbDisableSMAfterCall.SetEnabled(cbSM.Checked());
}

void Tform_options::cbUseIconClick() {
    cbDCActivate.SetEnabled(cbUseIcon.Checked());
}

void Tform_options::edtPhoneNumberChange() {
    btnOk.SetEnabled(IsValidPhoneNumber(RemoveBlanks(edtPhoneNumber.Text())));
    // lblerror is visible exactly while OK is disabled.
    const bool showError = !btnOk.Enabled();
    if (lblerror.Visible() != showError) {
        lblerror.SetVisible(showError);
    }
}

void Tform_options::btnPhoneLineClick() {
    if (!OnPhoneLine) {
        return;
    }
    const std::string digits = RemoveBlanks(edtPhoneNumber.Text());
    // The number goes out in its dialled form, or empty when invalid, with the ring time in
    // milliseconds.
    OnPhoneLine(PhoneLineCopy, IsValidPhoneNumber(digits) ? DidudNumber(digits) : std::string(),
                tbseconds.Position() * 1000);
}

std::optional<std::string> Tform_options::btnOkClick() {
    settings_.UseSilentMode = cbSM.Checked();
    settings_.DisableSMAfterCall = cbDisableSMAfterCall.Checked();
    settings_.StartWithWindows = cbAutoRun.Checked();
    settings_.StartMinimized = cbStartMinimized.Checked();
    settings_.UseTrayIcon = cbUseIcon.Checked();
    settings_.DBClickToActivate = cbDCActivate.Checked();
    settings_.MinimizeOnDidudOn = cbMinimizeOnDidudOn.Checked();
    settings_.RingingDuration = tbseconds.Position() * 1000;
    settings_.PhoneNumber = edtPhoneNumber.Text(); // as typed, blanks included
    settings_.PhoneLine = PhoneLineCopy.PhoneLine;
    settings_.Sip = PhoneLineCopy.Sip;
    // Returns whatever SaveSettings returns; the settings in memory are updated either way.
    return SaveSettings(settings_, settingsRegistry_, passwords_);
}

bool TStartupPhoneCheck::Run(TSettings& settings, const YesNoQuestion& ask) {
    // pending_ is cleared before any check, so every later call returns false at once.
    if (!pending_) {
        return false;
    }
    pending_ = false;
    if (IsValidPhoneNumber(RemoveBlanks(settings.PhoneNumber))) {
        return false;
    }
    settings.PhoneNumber.clear(); // in memory only: the registry keeps what it had
    if (DialsSipTarget(settings) && AlertTargetSet(settings)) {
        return false; // the SIP line has its own number to call: no phone number is needed
    }
    // True only when ask exists and answers yes; an empty ask gives false.
    return ask && ask(AskPhoneNumberCaption, AskPhoneNumberText);
}

} // namespace didud
