// ZAF Didud: rings your phone when the game you watch ends.
#include "app/win32/program.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return didud::RunProgram(instance);
}
