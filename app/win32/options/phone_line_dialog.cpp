#include "app/win32/options/phone_line_dialog.h"

#include "app/phone_line_form.h"
#include "app/win32/control_binding.h"
#include "app/win32/options/sip_test_caller.h"
#include "sip/sip_address.h"
#include "resources/resource_ids.h"

#include <optional>
#include <string>
#include <vector>

namespace didud {

namespace {

// The controls the binder keeps in step with their models. The line's and the transport's
// radio buttons and the password box are handled below: a radio button's click always checks
// it, and the password travels as UTF-8.
constexpr ControlRow<Tform_phoneline> kControls[] = {
    {IDC_PL_SKYPE, &Tform_phoneline::rbSkype},
    {IDC_PL_SIP, &Tform_phoneline::rbSip},
    {IDC_PL_SERVER, &Tform_phoneline::edtServer, nullptr, &Tform_phoneline::FieldsChanged},
    {IDC_PL_USER, &Tform_phoneline::edtUser, nullptr, &Tform_phoneline::FieldsChanged},
    {IDC_PL_AUTHNAME, &Tform_phoneline::edtAuthName, nullptr, &Tform_phoneline::FieldsChanged},
    {IDC_PL_UDP, &Tform_phoneline::rbUdp},
    {IDC_PL_TCP, &Tform_phoneline::rbTcp},
    {IDC_PL_REGISTER, &Tform_phoneline::cbRegister},
    {IDC_PL_TEST, &Tform_phoneline::btnTestCall},
    {IDC_PL_RESULT, &Tform_phoneline::lblTestResult},
    {IDC_PL_ERROR, &Tform_phoneline::lblerror},
    {IDOK, &Tform_phoneline::btnOk},
};

// The radio buttons, each with the model its click checks.
struct RadioRow {
    int id;
    TCheckBox Tform_phoneline::*box;
};
constexpr RadioRow kRadios[] = {
    {IDC_PL_SKYPE, &Tform_phoneline::rbSkype},
    {IDC_PL_SIP, &Tform_phoneline::rbSip},
    {IDC_PL_UDP, &Tform_phoneline::rbUdp},
    {IDC_PL_TCP, &Tform_phoneline::rbTcp},
};

// The account's captions, group and boxes, enabled only for a SIP line (the radio buttons and
// the check box follow their own models).
constexpr int kAccountControls[] = {
    IDC_PL_ACCOUNT_GROUP, IDC_PL_SERVER_LABEL,    IDC_PL_SERVER,   IDC_PL_USER_LABEL,
    IDC_PL_USER,          IDC_PL_AUTHNAME_LABEL,  IDC_PL_AUTHNAME, IDC_PL_PASSWORD_LABEL,
    IDC_PL_PASSWORD,      IDC_PL_TRANSPORT_LABEL,
};

std::string ReadText(HWND control, bool utf8) {
    if (!utf8) {
        std::vector<char> text(static_cast<std::size_t>(GetWindowTextLengthA(control)) + 1);
        const int length = GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
        return std::string(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1);
    const int count = GetWindowTextW(control, wide.data(), static_cast<int>(wide.size()));
    if (count <= 0) {
        return {};
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, text.data(), bytes, nullptr, nullptr);
    }
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return text;
}

void WriteText(HWND control, const std::string& text, bool utf8) {
    if (!utf8) {
        SetWindowTextA(control, text.c_str());
        return;
    }
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t> wide(static_cast<std::size_t>(count > 0 ? count : 0) + 1, L'\0');
    if (count > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            count);
    }
    SetWindowTextW(control, wide.data());
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
}

bool UsableServer(const std::string& text) {
    return sip::ParseServerAddress(text).has_value();
}

class PhoneLineDialog {
public:
    PhoneLineDialog(TSettings& workingCopy, const std::string& number, std::int32_t ringMs,
                    PhoneLines* lines)
        : workingCopy_(workingCopy), number_(number), ringMs_(ringMs), lines_(lines) {}

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        }
        auto* self = reinterpret_cast<PhoneLineDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
        if (self == nullptr) {
            return FALSE;
        }
        return self->Handle(dialog, message, wParam);
    }

private:
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam) {
        switch (message) {
        case WM_INITDIALOG:
            dialog_ = dialog;
            Init();
            return TRUE;
        case WM_TIMER:
            return caller_ && caller_->OnTimer(wParam) ? TRUE : FALSE;
        case WM_COMMAND:
            return Command(LOWORD(wParam), HIWORD(wParam));
        case WM_DESTROY:
            // The test call and the bindings go before the window they use.
            if (controls_) {
                controls_->Unbind();
            }
            controls_.reset();
            form_.reset();
            caller_.reset();
            return FALSE;
        default:
            return FALSE;
        }
    }

    void Init() {
        caller_.emplace(dialog_, lines_);
        form_.emplace(workingCopy_, number_, ringMs_, &UsableServer, &*caller_);
        controls_.emplace(*form_);
        Tform_phoneline& form = *form_;
        for (const ControlRow<Tform_phoneline>& row : kControls) {
            controls_->Bind(dialog_, row);
        }
        form.edtPassword.Changed = [this] {
            if (ReadText(Item(IDC_PL_PASSWORD), true) != form_->edtPassword.Text()) {
                WriteText(Item(IDC_PL_PASSWORD), form_->edtPassword.Text(), true);
            }
        };
        form.grpAccount.Changed = [this] {
            for (const int id : kAccountControls) {
                PushEnabled(Item(id), form_->grpAccount.Enabled());
            }
        };
        form.FormShow();
        form.edtPassword.Changed();
        form.grpAccount.Changed();
    }

    INT_PTR Command(int id, int code) {
        if (!form_ || !controls_) {
            return FALSE;
        }
        Tform_phoneline& form = *form_;
        for (const RadioRow& radio : kRadios) {
            if (id == radio.id && code == BN_CLICKED) {
                (form.*radio.box).SetChecked(true);
                return TRUE;
            }
        }
        if (id == IDC_PL_PASSWORD && code == EN_CHANGE) {
            std::string text = ReadText(Item(id), true);
            if (text != form.edtPassword.Text()) {
                form.edtPassword.SetText(std::move(text));
                form.FieldsChanged();
            }
            return TRUE;
        }
        if (id == IDC_PL_TEST && code == BN_CLICKED) {
            form.btnTestCallClick();
            return TRUE;
        }
        if (controls_->Command(id, code)) {
            return TRUE;
        }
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
    std::optional<SipTestCaller> caller_;
    std::optional<Tform_phoneline> form_;
    std::optional<ControlBinder<Tform_phoneline>> controls_;
    HWND dialog_ = nullptr;
};

} // namespace

bool ShowPhoneLineDialog(HWND owner, TSettings& workingCopy, const std::string& number,
                         std::int32_t ringMs, PhoneLines* lines) {
    PhoneLineDialog dialog(workingCopy, number, ringMs, lines);
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PHONE_LINE), owner,
                        &PhoneLineDialog::DialogProc, reinterpret_cast<LPARAM>(&dialog));
    return result == IDOK;
}

} // namespace didud
