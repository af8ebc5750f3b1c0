#pragma once
// The "Phone line" dialog on Windows: its template's controls bound to the dialog's logic, and
// the test call placed through a SIP line of its own.

#include "app/settings.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace didud {

class PhoneLines;

// Shows the dialog modally over `owner` on the options' working copy. `number` and `ringMs` are
// what the test call dials and how long it rings. True when closed with OK (the working copy
// then holds the values on screen).
bool ShowPhoneLineDialog(HWND owner, TSettings& workingCopy, const std::string& number,
                         std::int32_t ringMs, PhoneLines* lines = nullptr);

} // namespace didud
