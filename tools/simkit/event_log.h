#pragma once
// Every line a simulator prints: "hh:mm:ss.mmm <text>", flushed at once because tests and the
// demo read it through a pipe.

#include <string>
#include <string_view>

namespace simkit {

void PrintEvent(std::string_view text);

// Bytes outside printable ASCII as \xNN, so a received block cannot garble the log.
std::string Printable(std::string_view bytes);

// "0x1a2b" for a window handle or any pointer-sized value.
std::string Hex(unsigned long long value);

} // namespace simkit
