#pragma once
// Command-line options of a simulator. Each named option is a shorthand for one of its commands,
// run before the script and stdin: `--ringdelay 500` is the command "ringdelay 500". Common to
// both: --script <file>, --exec "<command>" (any command), --help.

#include <span>
#include <string>
#include <vector>

namespace simkit {

struct OptionInfo {
    const char* option;  // without the leading dashes
    const char* command; // the command it stands for
    const char* value;   // name of its value in the help, nullptr when it takes none
    const char* help;
};

struct StartOptions {
    std::vector<std::string> commands; // to run at start, in order
    std::string scriptPath;            // empty: no script
    bool help = false;
    std::string error; // non-empty: bad command line
};

StartOptions ParseStartOptions(int argc, char** argv, std::span<const OptionInfo> options);
void PrintUsage(const char* usageLine, std::span<const OptionInfo> options);

// Reads a script file into lines; false when it cannot be opened.
bool ReadScript(const std::string& path, std::vector<std::string>& lines);

} // namespace simkit
