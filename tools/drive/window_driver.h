#pragma once
// Finding another process's windows and working their controls from outside, the way a user's
// clicks and typing reach them. Every send is bounded, so a hung program cannot hang the caller.

#include <windows.h>

#include <string>

namespace didud::drive {

// How long a single message to another process may take before it counts as failed.
inline constexpr UINT SendTimeoutMs = 5000;

// The first top-level window (visible or not) of process `pid` with class `className` and, when
// given, exactly the title `title`. Null when there is none.
HWND FindProcessWindow(DWORD pid, const char* className, const char* title = nullptr);
// The same, waiting (pumping messages) until it exists or the timeout passes.
HWND WaitForProcessWindow(DWORD pid, const char* className, const char* title, DWORD timeoutMs);

std::string WindowTitle(HWND window);
std::string WindowClass(HWND window);

// Text of the child control `id` of `parent` (WM_GETTEXT); empty when it is missing.
std::string ControlText(HWND parent, int id);
// Puts `text` into the child control `id`, as typing would end up (WM_SETTEXT).
bool SetControlText(HWND parent, int id, const std::string& text);
// Clicks the button or check box `id` (BM_CLICK) and waits for the click to be handled.
bool ClickButton(HWND parent, int id);
// Clicks without waiting: for a button that opens a modal dialog.
bool PostClick(HWND parent, int id);
// BM_GETCHECK of a check box: true when checked.
bool IsChecked(HWND parent, int id);
bool IsControlEnabled(HWND parent, int id);
bool IsControlVisible(HWND parent, int id);

// Copies what the window shows on the screen into a 24-bit BMP file.
bool SaveWindowBmp(HWND window, const std::string& path);

} // namespace didud::drive
