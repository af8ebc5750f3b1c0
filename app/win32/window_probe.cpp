/*
 * Walks the desktop's top-level windows and hands each one to a visitor as a TopLevelWindow. That
 * object reads the window's caption and its child controls by id. Each wrapper holds only the
 * window handle and is made anew for every enumerated window. It must not be kept past the visitor
 * call.
 */
#include "app/win32/window_probe.h"

#include <windows.h>

namespace didud {

namespace {

// Well under the 500 ms poll, so a hung watcher costs at most a fraction of one poll.
constexpr UINT kReadTimeoutMs = 100;

class Win32TopLevelWindow : public TopLevelWindow {
public:
    explicit Win32TopLevelWindow(HWND window) : window_(window) {}

    std::string Title() const override {
        // The buffer and the count passed to GetWindowTextA agree, so longer captions are cut to
        // 254 characters.
        char title[255] = {};
        // For another process's window this reads the stored caption without a message.
        const int length = GetWindowTextA(window_, title, 255);
        return length > 0 ? std::string(title, static_cast<std::size_t>(length)) : std::string();
    }
    bool HasControl(int id) const override { return GetDlgItem(window_, id) != nullptr; }
    std::optional<std::string> ControlText(int id) const override {
        const HWND control = GetDlgItem(window_, id);
        if (control == nullptr) {
            return std::string();
        }
        char text[256] = {};
        DWORD_PTR copied = 0;
        // SMTO_ABORTIFHUNG returns at once for a hung owner. A failure or timeout gives nullopt,
        // which callers can tell apart from empty text.
        if (!SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                 SMTO_ABORTIFHUNG | SMTO_BLOCK, kReadTimeoutMs, &copied)) {
            return std::nullopt;
        }
        // Stops at the buffer's last byte even if the count says more; strnlen then ends the text
        // at its first zero.
        const std::size_t length = copied < sizeof text ? copied : sizeof text - 1;
        return std::string(text, strnlen(text, length));
    }
    std::optional<bool> ControlEnabled(int id) const override {
        const HWND control = GetDlgItem(window_, id);
        if (control == nullptr) {
            // A missing control reads as unknown rather than as disabled.
            return std::nullopt;
        }
        return IsWindowEnabled(control) != FALSE;
    }

private:
    HWND window_;
};

// Carries the visitor through EnumWindows' LPARAM. It points at the caller's function, which lives
// on the stack for the whole enumeration.
struct EnumContext {
    const std::function<bool(const TopLevelWindow&)>* visit;
};

BOOL CALLBACK VisitWindow(HWND window, LPARAM context) {
    const auto* ctx = reinterpret_cast<const EnumContext*>(context);
    // Returning FALSE when the visitor returns false stops the enumeration early.
    return (*ctx->visit)(Win32TopLevelWindow(window)) ? TRUE : FALSE;
}

} // namespace

void Win32WindowSource::EnumerateTopLevel(const std::function<bool(const TopLevelWindow&)>& visit) {
    EnumContext context{&visit};
    EnumWindows(&VisitWindow, reinterpret_cast<LPARAM>(&context));
}

} // namespace didud
