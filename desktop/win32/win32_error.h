#pragma once
// How a failed Win32 call is made seen: its name and the system's text for GetLastError, written
// to the debug log when the log is on. Nothing is composed while it is off.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace didud {

// The system's text for `error` (FormatMessageA) without its line end; empty when it has none.
std::string SystemErrorText(DWORD error);

// "<what> failed (error N: text)", or "<what> failed (error N)" when the system has no text.
std::string FailureText(std::string_view what, DWORD error);

// Where failures are told. Made without a destination it tells nobody.
class ErrorReport {
public:
    ErrorReport() = default;
    // `active` is asked first, every time; `write` gets the composed line only when it says yes.
    ErrorReport(std::function<bool()> active, std::function<void(std::string_view)> write)
        : active_(std::move(active)), write_(std::move(write)) {}

    void Failed(std::string_view what, DWORD error) const {
        if (active_ && write_ && active_()) {
            write_(FailureText(what, error));
        }
    }

private:
    std::function<bool()> active_;
    std::function<void(std::string_view)> write_;
};

} // namespace didud
