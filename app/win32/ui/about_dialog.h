#pragma once
// The about dialog: picture, title, author and credit lines, two buttons that open web pages
// and "OK". It has no cancel button, so Escape leaves it open; the title bar's close button
// closes it.

#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <functional>
#include <string>

namespace didud {

// Opens a web page in the default browser: the shell's "open" verb, shown normally.
void OpenWebPage(HWND owner, const std::string& address);

class Tfrm_about {
public:
    using WebPageOpener = std::function<void(HWND owner, const std::string& address)>;

    // `openWebPage` defaults to OpenWebPage; tests put a recorder there.
    explicit Tfrm_about(HINSTANCE instance, WebPageOpener openWebPage = OpenWebPage);
    Tfrm_about(const Tfrm_about&) = delete;
    Tfrm_about& operator=(const Tfrm_about&) = delete;

    // Runs the dialog modally over `owner`; returns IDOK or IDCANCEL (closed from its title
    // bar), or -1 when it could not be shown.
    INT_PTR ShowModal(HWND owner);

    // Runs once the dialog is initialised, with its window (tests and screenshots use it).
    std::function<void(HWND dialog)> OnShown;

    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void OnInitDialog(HWND dialog);

    HINSTANCE instance_;
    WebPageOpener openWebPage_;
    UniqueGdiObject titleFont_;
};

// Shows the about dialog over `owner` (pages opened through the shell).
void ShowAboutDialog(HWND owner);

} // namespace didud
