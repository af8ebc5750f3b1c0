/*
 * Shows the about dialog modally. ShowModal registers the picture control class and runs a dialog
 * box with this object as its parameter, whose messages reach HandleMessage. On WM_INITDIALOG,
 * OnInitDialog sets the title and its enlarged bold font, the picture and the big icon, then calls
 * OnShown. The two link buttons go through the injected opener, and OK or the title bar's close
 * end the dialog.
 */
#include "app/win32/ui/about_dialog.h"

#include "app/main_form.h"
#include "app/win32/ui/picture_control.h"
#include "desktop/win32/win32_window.h"
#include "resources/resource_ids.h"

#include <shellapi.h>

namespace didud {

void OpenWebPage(HWND owner, const std::string& address) {
    ShellExecuteA(owner, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

Tfrm_about::Tfrm_about(HINSTANCE instance, WebPageOpener openWebPage)
    : instance_(instance), openWebPage_(std::move(openWebPage)) {}

INT_PTR Tfrm_about::ShowModal(HWND owner) {
    // The class must exist before the dialog box is created, since the template's picture control
    // is made from it.
    RegisterPictureControlClass(instance_);
    return DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_ABOUT), owner,
                           &MemberDialogProc<Tfrm_about>, reinterpret_cast<LPARAM>(this));
}

void Tfrm_about::OnInitDialog(HWND dialog) {
    SetDlgItemTextA(dialog, IDC_ABOUT_TITLE, MainCaption);

    // The title in a larger bold cut of the dialog's own font.
    HWND title = GetDlgItem(dialog, IDC_ABOUT_TITLE);
    LOGFONTA font{};
    if (GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font,
                   &font) != 0) {
        // Integer arithmetic; for example, a height of -11 becomes -33 / 2 = -16.
        font.lfHeight = font.lfHeight * 3 / 2;
        font.lfWeight = FW_BOLD;
        // The font stays in a member because WM_SETFONT does not take ownership; it must outlive
        // the title control's use of it.
        titleFont_.reset(CreateFontIndirectA(&font));
        if (titleFont_) {
            SendMessageA(title, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), FALSE);
        }
    }

    SetControlPicture(GetDlgItem(dialog, IDC_ABOUT_PICTURE),
                      LoadPictureResource(instance_, IDR_PNG_ABOUT));
    HICON icon = LoadIconA(instance_, MAKEINTRESOURCEA(IDI_DIDUD)); // shared: not freed
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    if (OnShown) {
        OnShown(dialog);
    }
}

INT_PTR Tfrm_about::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDC_ABOUT_HELP:
            // Only a click opens a page; any other notification from the button is taken and
            // ignored.
            if (HIWORD(wParam) == BN_CLICKED) {
                openWebPage_(dialog, HelpAddress);
            }
            return TRUE;
        case IDC_ABOUT_WATCHER:
            if (HIWORD(wParam) == BN_CLICKED) {
                openWebPage_(dialog, WatcherPageAddress);
            }
            return TRUE;
        case IDCANCEL:
            // Escape: there is no cancel button, so the dialog stays.
            return TRUE;
        default:
            break;
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        break;
    }
    // FALSE leaves every unhandled message to the default dialog handling.
    return FALSE;
}

void ShowAboutDialog(HWND owner) {
    // Takes the owner's module, or the program's own when the owner gives none.
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE));
    if (instance == nullptr) {
        instance = GetModuleHandleA(nullptr);
    }
    Tfrm_about about(instance);
    about.ShowModal(owner);
}

} // namespace didud
