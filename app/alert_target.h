#pragma once
// What the alert dials, and whether there is anything to dial: on the SIP line with a number to
// call set, that target (see sip::DialledForm); otherwise "+" and the stored phone number, as
// on the Skype line.

#include "app/settings.h"

#include <string>

namespace didud {

// True when the SIP line is chosen and its number to call is set: the phone number is then not
// dialled.
bool DialsSipTarget(const TSettings& settings);

// The text the alert's "CALL" command carries.
std::string AlertTarget(const TSettings& settings);

// The main window's "a number is set": a usable number to call when DialsSipTarget, else a
// stored phone number.
bool AlertTargetSet(const TSettings& settings);

} // namespace didud
