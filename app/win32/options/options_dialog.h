#pragma once
// The options dialog on Windows: the dialog template's controls bound to the options logic.

#include "app/registry_access.h"
#include "app/settings.h"

#include <windows.h>

namespace didud {

class PhoneLines;

// Shows the options dialog modally over `owner`. True when closed with OK: the settings were
// then stored and saved (a value that could not be written was reported in an error box, and
// the accepted settings still hold). `lines`, when given, carries the "Phone line" dialog's test
// calls with the account in use.
bool ShowOptionsDialog(HWND owner, TSettings& settings, RegistryAccess& settingsRegistry,
                       const PasswordProtector* passwords, PhoneLines* lines = nullptr);

} // namespace didud
