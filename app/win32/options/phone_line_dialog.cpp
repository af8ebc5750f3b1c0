/*
 * Shows the "Phone line" dialog modally on a TSettings working copy. In WM_INITDIALOG the dialog
 * builds its test caller, its Tform_phoneline and the binder in that order, since each one takes
 * the one before it, and WM_DESTROY tears them down in reverse. Timer messages go to the test
 * caller. A command goes first to the test and trust buttons, then to the binder, and last to OK
 * or Cancel. The account controls have no row of their own; they are enabled or disabled together
 * from the form's grpAccount model.
 */
#include "app/win32/options/phone_line_dialog.h"

#include "app/phone_line_form.h"
#include "app/win32/control_binding.h"
#include "app/win32/options/sip_test_caller.h"
#include "desktop/win32/win32_window.h"
#include "sip/sip_address.h"
#include "resources/resource_ids.h"

#include <optional>
#include <string>

namespace didud {

namespace {

// The controls the binder keeps in step with their models.
using Row = ControlRow<Tform_phoneline>;
using Radio = RadioButton<Tform_phoneline>;
constexpr Row kControls[] = {
    {IDC_PL_SKYPE, Radio{&Tform_phoneline::rbSkype}},
    {IDC_PL_SIP, Radio{&Tform_phoneline::rbSip}},
    {IDC_PL_SERVER, &Tform_phoneline::edtServer, nullptr, &Tform_phoneline::FieldsChanged},
    {IDC_PL_USER, &Tform_phoneline::edtUser, nullptr, &Tform_phoneline::FieldsChanged},
    {IDC_PL_AUTHNAME, &Tform_phoneline::edtAuthName, nullptr, &Tform_phoneline::FieldsChanged},
    {IDC_PL_PASSWORD, SecretText<Tform_phoneline>{&Tform_phoneline::edtPassword}, nullptr,
     &Tform_phoneline::FieldsChanged},
    {IDC_PL_UDP, Radio{&Tform_phoneline::rbUdp}},
    {IDC_PL_TCP, Radio{&Tform_phoneline::rbTcp}},
    {IDC_PL_TLS, Radio{&Tform_phoneline::rbTls}},
    {IDC_PL_REGISTER, &Tform_phoneline::cbRegister},
    {IDC_PL_DIAL_TARGET, &Tform_phoneline::edtDialTarget, nullptr, &Tform_phoneline::FieldsChanged},
    {IDC_PL_TEST, &Tform_phoneline::btnTestCall},
    {IDC_PL_TRUST, &Tform_phoneline::btnTrustCertificate},
    {IDC_PL_RESULT, &Tform_phoneline::lblTestResult},
    {IDC_PL_ERROR, &Tform_phoneline::lblerror},
    {IDOK, &Tform_phoneline::btnOk},
};

// The account's captions, group and boxes, enabled only for a SIP line (the radio buttons and
// the check box follow their own models).
constexpr int kAccountControls[] = {
    IDC_PL_ACCOUNT_GROUP,
    IDC_PL_SERVER_LABEL,
    IDC_PL_SERVER,
    IDC_PL_USER_LABEL,
    IDC_PL_USER,
    IDC_PL_AUTHNAME_LABEL,
    IDC_PL_AUTHNAME,
    IDC_PL_PASSWORD_LABEL,
    IDC_PL_PASSWORD,
    IDC_PL_TRANSPORT_LABEL,
    IDC_PL_DIAL_TARGET_LABEL,
    IDC_PL_DIAL_TARGET,
};

// Handed to the form as its test of the server text: a server is usable exactly when
// sip::ParseServerAddress accepts it.
bool UsableServer(const std::string& text) {
    return sip::ParseServerAddress(text).has_value();
}

class PhoneLineDialog {
public:
    PhoneLineDialog(TSettings& workingCopy, const std::string& number, std::int32_t ringMs,
                    PhoneLines* lines)
        : workingCopy_(workingCopy), number_(number), ringMs_(ringMs), lines_(lines) {}

    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
        switch (message) {
        case WM_INITDIALOG:
            dialog_ = dialog;
            Init();
            return TRUE;
        case WM_TIMER:
            // Handled only when a test caller exists and claims the timer.
            return caller_ && caller_->OnTimer(wParam) ? TRUE : FALSE;
        case WM_COMMAND:
            return Command(LOWORD(wParam), HIWORD(wParam));
        case WM_DESTROY:
            // The test call and the bindings go before the window they use.
            if (controls_) {
                controls_->Unbind();
            }
            // The binder refers to the form and the form was given a pointer to the test caller,
            // so they are released in that order.
            controls_.reset();
            form_.reset();
            caller_.reset();
            return FALSE;
        default:
            return FALSE;
        }
    }

private:
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    void Init() {
        // The caller, the form and the binder are built only here, once the dialog window is
        // known.
        caller_.emplace(dialog_, lines_);
        form_.emplace(workingCopy_, number_, ringMs_, &UsableServer, &*caller_);
        controls_.emplace(*form_);
        Tform_phoneline& form = *form_;
        for (const ControlRow<Tform_phoneline>& row : kControls) {
            controls_->Bind(dialog_, row);
        }
        // grpAccount has no row, so this handler is set by hand and the binder never replaces or
        // clears it.
        form.grpAccount.Changed = [this] {
            for (const int id : kAccountControls) {
                PushEnabled(Item(id), form_->grpAccount.Enabled());
            }
        };
        form.FormShow();
        // Brings the account controls to the model's state once, whatever FormShow raised.
        form.grpAccount.Changed();
    }

    INT_PTR Command(int id, int code) {
        // Guards against commands that arrive before WM_INITDIALOG or after WM_DESTROY.
        if (!form_ || !controls_) {
            return FALSE;
        }
        Tform_phoneline& form = *form_;
        // Test and trust clicks run here; for these buttons the binder only keeps the enabled
        // state in step.
        if (id == IDC_PL_TEST && code == BN_CLICKED) {
            form.btnTestCallClick();
            return TRUE;
        }
        if (id == IDC_PL_TRUST && code == BN_CLICKED) {
            form.btnTrustCertificateClick();
            return TRUE;
        }
        if (controls_->Command(id, code)) {
            return TRUE;
        }
        // The result of btnOkClick is not checked: the dialog ends with IDOK either way.
        if (id == IDOK && form.btnOk.Enabled()) { // Enter must not bypass a disabled OK
            form.btnOkClick();
            EndDialog(dialog_, IDOK);
            return TRUE;
        }
        if (id == IDCANCEL) {
            form.btnCancelClick();
            EndDialog(dialog_, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }

    TSettings& workingCopy_;
    std::string number_;
    std::int32_t ringMs_;
    PhoneLines* lines_;
    // Held in optionals so they can be built in Init and released in WM_DESTROY while the dialog
    // object itself lives on.
    std::optional<SipTestCaller> caller_;
    std::optional<Tform_phoneline> form_;
    std::optional<ControlBinder<Tform_phoneline>> controls_;
    HWND dialog_ = nullptr;
};

} // namespace

// The result is true only for IDOK; a failed DialogBoxParamA returns -1 and gives false.
bool ShowPhoneLineDialog(HWND owner, TSettings& workingCopy, const std::string& number,
                         std::int32_t ringMs, PhoneLines* lines) {
    PhoneLineDialog dialog(workingCopy, number, ringMs, lines);
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PHONE_LINE), owner,
                        &MemberDialogProc<PhoneLineDialog>, reinterpret_cast<LPARAM>(&dialog));
    return result == IDOK;
}

} // namespace didud
