#include "app/win32/options/options_dialog.h"

#include "app/options_form.h"
#include "app/win32/options/options_ids.h"
#include "desktop/win32/win32_handles.h"
#include "desktop/win32/win32_window.h"

#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

namespace didud {

namespace {

// The check boxes and the setting each edits, by control id.
struct CheckBinding {
    int id;
    TCheckBox Tform_options::*box;
};
constexpr CheckBinding kChecks[] = {
    {IDC_OPT_SILENT_MODE, &Tform_options::cbSM},
    {IDC_OPT_DISABLE_SM, &Tform_options::cbDisableSMAfterCall},
    {IDC_OPT_AUTORUN, &Tform_options::cbAutoRun},
    {IDC_OPT_START_MINIMIZED, &Tform_options::cbStartMinimized},
    {IDC_OPT_USE_ICON, &Tform_options::cbUseIcon},
    {IDC_OPT_DC_ACTIVATE, &Tform_options::cbDCActivate},
    {IDC_OPT_MINIMIZE_ON_ALERT, &Tform_options::cbMinimizeOnDidudOn},
};

struct HintBinding {
    int id;
    const char* text;
};
constexpr HintBinding kHints[] = {
    {IDC_OPT_PHONE, HintPhoneNumber},
    {IDC_OPT_SILENT_MODE, HintSilentMode},
    {IDC_OPT_DISABLE_SM, HintDisableSMAfterCall},
    {IDC_OPT_AUTORUN, HintAutoRun},
    {IDC_OPT_DC_ACTIVATE, HintDCActivate},
    {IDC_OPT_MINIMIZE_ON_ALERT, HintMinimizeOnDidudOn},
};

// The standard error box's caption: the application title.
constexpr const char* kErrorCaption = "ZAF Didud ";

std::string WindowText(HWND window) {
    std::vector<char> text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1);
    const int length = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return std::string(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

class OptionsDialog {
public:
    OptionsDialog(TSettings& settings, RegistryAccess& settingsRegistry)
        : form_(settings, settingsRegistry) {}

    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_INITDIALOG:
            dialog_ = dialog;
            Init();
            return TRUE;
        case WM_HSCROLL:
            if (reinterpret_cast<HWND>(lParam) == Item(IDC_OPT_SECONDS)) {
                form_.tbseconds.SetPosition(
                    static_cast<int>(SendMessageA(Item(IDC_OPT_SECONDS), TBM_GETPOS, 0, 0)));
            }
            return TRUE;
        case WM_COMMAND:
            return Command(LOWORD(wParam), HIWORD(wParam));
        case WM_DESTROY:
            tooltip_.reset();
            return FALSE;
        default:
            return FALSE;
        }
    }

private:
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    void Init() {
        SendMessageA(Item(IDC_OPT_SECONDS), TBM_SETRANGE, FALSE,
                     MAKELPARAM(form_.tbseconds.Min(), form_.tbseconds.Max()));
        // Model changes reach the controls.
        for (const CheckBinding& check : kChecks) {
            TCheckBox& box = form_.*check.box;
            box.Changed = [this, &box, id = check.id] {
                CheckDlgButton(dialog_, id, box.Checked() ? BST_CHECKED : BST_UNCHECKED);
                EnableWindow(Item(id), box.Enabled());
            };
        }
        form_.edtPhoneNumber.Changed = [this] {
            // Only a real difference is written, so the box's own edits do not come back.
            if (WindowText(Item(IDC_OPT_PHONE)) != form_.edtPhoneNumber.Text()) {
                SetWindowTextA(Item(IDC_OPT_PHONE), form_.edtPhoneNumber.Text().c_str());
            }
        };
        form_.tbseconds.Changed = [this] {
            SendMessageA(Item(IDC_OPT_SECONDS), TBM_SETPOS, TRUE, form_.tbseconds.Position());
        };
        form_.lblseconds.Changed = [this] {
            SetWindowTextA(Item(IDC_OPT_SECONDS_LABEL), form_.lblseconds.Text().c_str());
        };
        form_.lblerror.Changed = [this] {
            ShowWindow(Item(IDC_OPT_ERROR), form_.lblerror.Visible() ? SW_SHOWNA : SW_HIDE);
        };
        form_.btnOk.Changed = [this] { EnableWindow(Item(IDOK), form_.btnOk.Enabled()); };

        loading_ = true;
        form_.FormShow();
        loading_ = false;
        // Models whose state did not change while loading still need their controls set.
        for (const CheckBinding& check : kChecks) {
            (form_.*check.box).Changed();
        }
        form_.tbseconds.Changed();
        form_.lblseconds.Changed();
        form_.lblerror.Changed();
        form_.btnOk.Changed();
        FitClientArea();
        AddHints();
    }

    // The dialog's client area is 499 by 268 pixels at 96 DPI. Dialog units follow the font,
    // which differs between systems: bring the window and its controls to that size.
    void FitClientArea() {
        const int dpi = ScreenDpi();
        const int width = MulDiv(499, dpi, 96);
        const int height = MulDiv(268, dpi, 96);
        RECT client{};
        GetClientRect(dialog_, &client);
        if (client.right <= 0 || client.bottom <= 0 ||
            (client.right == width && client.bottom == height)) {
            return;
        }
        for (HWND child = GetWindow(dialog_, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            RECT r{};
            GetWindowRect(child, &r);
            MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
            const int left = MulDiv(r.left, width, client.right);
            const int top = MulDiv(r.top, height, client.bottom);
            MoveWindow(child, left, top, MulDiv(r.right, width, client.right) - left,
                       MulDiv(r.bottom, height, client.bottom) - top, FALSE);
        }
        RECT frame{0, 0, width, height};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrA(dialog_, GWL_EXSTYLE)));
        RECT outer{};
        GetWindowRect(dialog_, &outer);
        const int newWidth = frame.right - frame.left;
        const int newHeight = frame.bottom - frame.top;
        // Keep the dialog centred where the template put it.
        SetWindowPos(dialog_, nullptr, outer.left + (outer.right - outer.left - newWidth) / 2,
                     outer.top + (outer.bottom - outer.top - newHeight) / 2, newWidth, newHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(dialog_, nullptr, TRUE);
    }

    void AddHints() {
        tooltip_.reset(CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                       WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_,
                                       nullptr, nullptr, nullptr));
        if (!tooltip_) {
            return;
        }
        SendMessageA(tooltip_.get(), TTM_SETMAXTIPWIDTH, 0, 400);
        for (const HintBinding& hint : kHints) {
            TTTOOLINFOA info{};
            info.cbSize = sizeof info;
            info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            info.hwnd = dialog_;
            info.uId = reinterpret_cast<UINT_PTR>(Item(hint.id));
            info.lpszText = const_cast<char*>(hint.text);
            SendMessageA(tooltip_.get(), TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
        }
    }

    INT_PTR Command(int id, int code) {
        if (loading_) {
            return FALSE;
        }
        if (id == IDC_OPT_PHONE && code == EN_CHANGE) {
            form_.edtPhoneNumber.SetText(WindowText(Item(IDC_OPT_PHONE)));
            form_.edtPhoneNumberChange();
            return TRUE;
        }
        for (const CheckBinding& check : kChecks) {
            if (id == check.id && code == BN_CLICKED) {
                (form_.*check.box).SetChecked(IsDlgButtonChecked(dialog_, id) == BST_CHECKED);
                return TRUE;
            }
        }
        if (id == IDOK && form_.btnOk.Enabled()) { // Enter must not bypass a disabled OK
            // The result is OK whatever the save does.
            if (const auto error = form_.btnOkClick()) {
                MessageBoxA(dialog_, error->c_str(), kErrorCaption, MB_OK | MB_ICONERROR);
            }
            EndDialog(dialog_, IDOK);
            return TRUE;
        }
        if (id == IDCANCEL) {
            form_.btnCancelClick();
            EndDialog(dialog_, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }

    Tform_options form_;
    HWND dialog_ = nullptr;
    UniqueWindow tooltip_;
    bool loading_ = false;
};

} // namespace

bool ShowOptionsDialog(HWND owner, TSettings& settings, RegistryAccess& settingsRegistry) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    OptionsDialog dialog(settings, settingsRegistry);
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_OPTIONS), owner,
                        &MemberDialogProc<OptionsDialog>, reinterpret_cast<LPARAM>(&dialog));
    return result == IDOK;
}

} // namespace didud
