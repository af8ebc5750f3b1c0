/*
 * Turns a Win32 error code into readable text. SystemErrorText asks FormatMessageA for the
 * system's message and trims its tail. FailureText wraps that message in the log line and leaves
 * the text part out when the system has none.
 */
#include "desktop/win32/win32_error.h"

namespace didud {

std::string SystemErrorText(DWORD error) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    // FormatMessageA answers 0 on failure, so the string is then empty; a length as large as the
    // buffer is also taken as no text.
    std::string result(text, length < sizeof text ? length : 0);
    // "The system cannot find the file specified.\r\n" ends at "specified", so it fits inside
    // FailureText's parentheses.
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result;
}

std::string FailureText(std::string_view what, DWORD error) {
    std::string line(what);
    line += " failed (error ";
    line += std::to_string(error);
    const std::string text = SystemErrorText(error);
    if (!text.empty()) {
        line += ": ";
        line += text;
    }
    line += ")";
    return line;
}

} // namespace didud
