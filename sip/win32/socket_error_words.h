#pragma once
// A Winsock failure in the few words the status row and the Test call show: the common ones a
// user can act on by name ("connection refused"), the others as what failed and its code.

#include <string>

namespace didud {

std::string SocketErrorWords(const char* what, int code);

} // namespace didud
