/*
 * Builds RunPaths from the command line. The bin folder defaults to this executable's own folder,
 * and every option takes exactly one value. Any unknown option, missing value or bad number makes
 * the whole parse give nothing.
 */
#include "tools/demo/run_paths.h"

#include <windows.h>

#include <string_view>

namespace didud::demo {

namespace {

std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// std::stoi reads leading digits, so "12x" gives 12; zero, negative, non-numeric or out-of-range
// text gives nothing.
std::optional<int> PositiveNumber(const char* text) {
    try {
        const int value = std::stoi(text);
        if (value > 0) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

std::optional<RunPaths> ParseRunPaths(int argc, char** argv, const std::string& outName) {
    RunPaths paths;
    char self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    // A zero length is a failure, and a length of MAX_PATH means the path was cut short.
    if (length == 0 || length >= MAX_PATH) {
        return std::nullopt;
    }
    paths.binDir = ParentOf(self);
    std::string outDir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const char* value = argv[++i];
        if (option == "--bin") {
            paths.binDir = value;
        } else if (option == "--out") {
            outDir = value;
        } else if (option == "--alerts" && PositiveNumber(value)) {
            paths.alerts = *PositiveNumber(value);
        } else if (option == "--idle" && PositiveNumber(value)) {
            paths.idleSeconds = *PositiveNumber(value);
        } else if (option == "--soak" &&
                   (std::string_view(value) == "0" || PositiveNumber(value))) {
            // Only --soak accepts "0", which gives 0: no soak.
            paths.soakAlerts = PositiveNumber(value).value_or(0);
        } else {
            return std::nullopt;
        }
    }
    // For example, with this program in C:\x\bin and outName "demo", the output goes to C:\x\demo.
    paths.outDir = outDir.empty() ? ParentOf(paths.binDir) + "\\" + outName : outDir;
    // Only one folder level is made; an existing folder is kept and the result is not checked.
    CreateDirectoryA(paths.outDir.c_str(), nullptr);
    return paths;
}

} // namespace didud::demo
