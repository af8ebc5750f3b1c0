/*
 * Log helpers: PrintEvent prefixes each line with the local time to the millisecond and flushes
 * it. Printable escapes bytes for display, and Hex formats a value for the same log.
 */
#include "tools/simkit/event_log.h"

#include <windows.h>

#include <cstdio>

namespace simkit {

void PrintEvent(std::string_view text) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::printf("%02u:%02u:%02u.%03u %.*s\n", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds, static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
}

std::string Printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslash is escaped as well, so a literal backslash shows as \x5C and every \x in the
        // log is an escape; a tab becomes \x09.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string Hex(unsigned long long value) {
    char text[24];
    // Upper-case digits with no padding: 4096 gives 0x1000. The buffer holds the 0x prefix, 16
    // digits and the terminating zero.
    std::snprintf(text, sizeof(text), "0x%llX", value);
    return text;
}

} // namespace simkit
