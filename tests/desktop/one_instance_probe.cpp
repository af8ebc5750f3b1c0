// A stand-in program for the single-instance tests: it creates the application window titled
// as the program's, runs the guard and prints what it found.
//   one_instance_probe hold [minimized] [identifier]  - prints "first"/"second", then, when
//                                                       first, keeps running until killed
//   one_instance_probe check [identifier]              - prints the outcome and exits
// The outcome line: "first" or "second showmain=<0|1> quit=<0|1>".
#include "desktop/win32/application_window.h"
#include "desktop/win32/one_instance.h"

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace didud;
    const std::string mode = argc > 1 ? argv[1] : "check";
    bool minimized = false;
    std::string identifier = "varedazo";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "minimized") {
            minimized = true;
        } else {
            identifier = arg;
        }
    }

    ApplicationWindow application(GetModuleHandleA(nullptr), "ZAF Didud ");
    InstanceMutexes mutexes;
    TOneInstance guard(application, mutexes);
    guard.Identifier = identifier;
    const bool second = guard.CheckInstance();
    if (second) {
        MSG msg;
        const bool quit = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
        std::printf("second showmain=%d quit=%d\n", application.ShowMainForm ? 1 : 0, quit ? 1 : 0);
        std::fflush(stdout);
        return 0;
    }
    std::printf("first\n");
    std::fflush(stdout);
    if (mode != "hold") {
        return 0;
    }
    application.Show();
    if (minimized) {
        application.Minimize();
    }
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
