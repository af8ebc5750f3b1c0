#pragma once
// The whole of a simulator's main(): options, script, its windows and the message loop.

#include "tools/simkit/event_log.h"
#include "tools/simkit/start_options.h"

#include <windows.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace simkit {

// `Sim` has Start(commands, script) -> bool and owns its windows for its lifetime.
template <typename Sim>
int RunSimulator(const char* name, int argc, char** argv, std::span<const OptionInfo> options) {
    const StartOptions start = ParseStartOptions(argc, argv, options);
    if (start.help || !start.error.empty()) {
        if (!start.error.empty()) {
            std::fprintf(stderr, "%s: %s\n", name, start.error.c_str());
        }
        PrintUsage((std::string("Usage: ") + name + " [options]").c_str(), options);
        return start.help ? 0 : 2;
    }
    std::vector<std::string> script;
    if (!start.scriptPath.empty() && !ReadScript(start.scriptPath, script)) {
        std::fprintf(stderr, "%s: cannot read %s\n", name, start.scriptPath.c_str());
        return 2;
    }

    {
        Sim sim;
        if (!sim.Start(start.commands, script)) {
            return 1;
        }
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    } // its windows are destroyed here
    PrintEvent("bye");
    return 0;
}

} // namespace simkit
