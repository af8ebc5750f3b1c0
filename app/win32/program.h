#pragma once
// ZAF Didud as a running program: its windows, components and services, created in the
// order the program starts them, and its message loop.

#include <windows.h>

namespace didud {

// Runs the program until its main window closes (or a second copy gives way to the first);
// returns the exit code.
int RunProgram(HINSTANCE instance);

} // namespace didud
