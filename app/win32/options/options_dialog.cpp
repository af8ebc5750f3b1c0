/*
 * Shows the options dialog modally over its owner. ShowOptionsDialog hands an OptionsDialog to
 * DialogBoxParamA. On WM_INITDIALOG that object binds each row of kControls to the Tform_options
 * models, routes the form's phone-line request to the "Phone line" dialog, lets the form fill its
 * models, rescales the layout to the screen's DPI and adds the hints. From then on WM_COMMAND and
 * WM_HSCROLL reach the binder first, which writes the user's changes into the models; only OK and
 * Cancel are left for the dialog, and both end it.
 */
#include "app/win32/options/options_dialog.h"

#include "app/options_form.h"
#include "app/win32/control_binding.h"
#include "app/win32/options/phone_line_dialog.h"
#include "desktop/win32/win32_handles.h"
#include "desktop/win32/win32_window.h"
#include "resources/resource_ids.h"

#include <commctrl.h>

#include <string>

namespace didud {

namespace {

// Every bound control of the dialog, one row each: its id, its model, its hint, and what runs
// after the user changed it. The template (options.rc) lays them out.
const ControlRow<Tform_options> kControls[] = {
    {IDC_OPT_PHONE, &Tform_options::edtPhoneNumber, HintPhoneNumber,
     &Tform_options::edtPhoneNumberChange},
    {IDC_OPT_SECONDS, &Tform_options::tbseconds},
    {IDC_OPT_SECONDS_LABEL, &Tform_options::lblseconds},
    {IDC_OPT_SILENT_MODE, &Tform_options::cbSM, HintSilentMode},
    {IDC_OPT_DISABLE_SM, &Tform_options::cbDisableSMAfterCall, HintDisableSMAfterCall},
    {IDC_OPT_AUTORUN, &Tform_options::cbAutoRun, HintAutoRun},
    {IDC_OPT_START_MINIMIZED, &Tform_options::cbStartMinimized},
    {IDC_OPT_USE_ICON, &Tform_options::cbUseIcon},
    {IDC_OPT_DC_ACTIVATE, &Tform_options::cbDCActivate, HintDCActivate},
    {IDC_OPT_MINIMIZE_ON_ALERT, &Tform_options::cbMinimizeOnDidudOn, HintMinimizeOnDidudOn},
    {IDC_OPT_ERROR, &Tform_options::lblerror},
    {IDOK, &Tform_options::btnOk},
    {IDC_OPT_PHONE_LINE, &Tform_options::btnPhoneLineClick},
};

// The standard error box's caption: the application title.
constexpr const char* kErrorCaption = "ZAF Didud ";

// Lives on the stack of ShowOptionsDialog for the whole modal loop, so the form, the binder and
// the tooltip outlast every message the dialog handles.
class OptionsDialog {
public:
    OptionsDialog(TSettings& settings, RegistryAccess& settingsRegistry,
                  const PasswordProtector* passwords, PhoneLines* lines)
        : form_(settings, settingsRegistry, passwords), lines_(lines) {}

    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        // Returning TRUE lets the dialog manager give the focus to its default control.
        case WM_INITDIALOG:
            dialog_ = dialog;
            Init();
            return TRUE;
        // Every horizontal scroll is reported as handled, whether or not the binder knew the track
        // bar.
        case WM_HSCROLL:
            controls_.Scroll(reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_COMMAND:
            return Command(LOWORD(wParam), HIWORD(wParam));
        // Models must stop pushing into controls that are about to be destroyed, and the tooltip
        // goes with the window it belongs to.
        case WM_DESTROY:
            controls_.Unbind();
            tooltip_.reset();
            return FALSE;
        default:
            return FALSE;
        }
    }

private:
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    void Init() {
        // The range must be set before the track bar is bound, because Bind pushes the model's
        // position at once and a track bar clamps any position outside its range (0 to 100 by
        // default).
        SendMessageA(Item(IDC_OPT_SECONDS), TBM_SETRANGE, FALSE,
                     MAKELPARAM(form_.tbseconds.Min(), form_.tbseconds.Max()));
        for (const ControlRow<Tform_options>& row : kControls) {
            controls_.Bind(dialog_, row);
        }
        // The "Phone line" dialog is owned by this dialog, so it stays modal over it.
        form_.OnPhoneLine = [this](TSettings& working, const std::string& number,
                                   std::int32_t ringMs) {
            ShowPhoneLineDialog(dialog_, working, number, ringMs, lines_);
        };
        // Runs after the binding, so every model FormShow sets reaches its control through
        // Changed.
        form_.FormShow();
        FitClientArea();
        AddHints();
    }

    // The dialog's client area is 499 by 268 pixels at 96 DPI. Dialog units follow the font,
    // which differs between systems: bring the window and its controls to that size.
    void FitClientArea() {
        // At 144 DPI the target is MulDiv(499, 144, 96) = 749 by 402 pixels. Nothing is done when
        // the client area is empty or already has that size.
        const int dpi = ScreenDpi();
        const int width = MulDiv(499, dpi, 96);
        const int height = MulDiv(268, dpi, 96);
        RECT client{};
        GetClientRect(dialog_, &client);
        if (client.right <= 0 || client.bottom <= 0 ||
            (client.right == width && client.bottom == height)) {
            return;
        }
        // Each child is scaled by the ratio of the target to the current client size: a child at x
        // = 100 in a 600 pixel wide client area moves to MulDiv(100, 749, 600) = 125. Moves are
        // not repainted one by one; the whole dialog is invalidated at the end.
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
        // Turns the target client size into the window size for the dialog's styles, with no menu.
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
        // TTS_NOPREFIX keeps an ampersand in a hint as written, rather than taking it as a
        // mnemonic.
        tooltip_.reset(CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                       WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_,
                                       nullptr, nullptr, nullptr));
        if (!tooltip_) {
            return;
        }
        // A maximum width makes long hints wrap onto several lines of at most 400 pixels.
        SendMessageA(tooltip_.get(), TTM_SETMAXTIPWIDTH, 0, 400);
        controls_.AddHints(tooltip_.get());
    }

    // The binder comes first; IDOK is bound to btnOk only for its enabled state, so a click on it
    // still falls through to the check below.
    INT_PTR Command(int id, int code) {
        if (controls_.Command(id, code)) {
            return TRUE;
        }
        if (id == IDOK && form_.btnOk.Enabled()) { // Enter must not bypass a disabled OK
            // The result is OK whatever the save does.
            if (const auto error = form_.btnOkClick()) {
                // btnOkClick yields an error text only when saving failed.
                MessageBoxA(dialog_, error->c_str(), kErrorCaption, MB_OK | MB_ICONERROR);
            }
            EndDialog(dialog_, IDOK);
            return TRUE;
        }
        // IDCANCEL also comes from Esc and from the close box.
        if (id == IDCANCEL) {
            form_.btnCancelClick();
            EndDialog(dialog_, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }

    Tform_options form_;
    // Declared after form_, so form_ is built before the binder takes it and still exists while
    // the binder's destructor unbinds.
    ControlBinder<Tform_options> controls_{form_};
    HWND dialog_ = nullptr;
    UniqueWindow tooltip_;
    PhoneLines* lines_;
};

} // namespace

// Registers the common control classes (track bar and tooltip among them) before the template's
// controls are created. The result is true only for IDOK; a failed DialogBoxParamA returns -1 and
// gives false.
bool ShowOptionsDialog(HWND owner, TSettings& settings, RegistryAccess& settingsRegistry,
                       const PasswordProtector* passwords, PhoneLines* lines) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    OptionsDialog dialog(settings, settingsRegistry, passwords, lines);
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_OPTIONS), owner,
                        &MemberDialogProc<OptionsDialog>, reinterpret_cast<LPARAM>(&dialog));
    return result == IDOK;
}

} // namespace didud
