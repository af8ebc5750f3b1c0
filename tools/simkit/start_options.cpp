/*
 * Turns a simulator's command line into the commands it runs at start, plus a script path, a help
 * flag or an error. Each argument must be --name or --name=value. --script and --exec are built
 * in; other names are looked up in the caller's option table and become that entry's command, with
 * the value appended when the entry takes one. Parsing stops at the first error. ReadScript loads
 * the script file line by line.
 */
#include "tools/simkit/start_options.h"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace simkit {

StartOptions ParseStartOptions(int argc, char** argv, std::span<const OptionInfo> options) {
    StartOptions result;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A bare word such as "500" is an error unless an option has just consumed it as its
        // value.
        if (arg.rfind("--", 0) != 0) {
            result.error = "unexpected argument: " + std::string(arg);
            return result;
        }
        arg.remove_prefix(2);
        std::string value;
        bool hasInlineValue = false;
        // "--ringdelay=500" splits into the name ringdelay and the value 500. Only the first =
        // splits, so the value may contain more of them.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        // Without an inline value, the next argument is taken whatever it is, even one that starts
        // with --.
        const auto takeValue = [&]() -> bool {
            if (hasInlineValue) {
                return true;
            }
            if (i + 1 >= argc) {
                result.error = "--" + std::string(arg) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg == "help") {
            // Parsing goes on, so an error later on the line is still reported; RunSimulator then
            // prints that error before the usage.
            result.help = true;
            continue;
        }
        if (arg == "script" || arg == "exec") {
            if (!takeValue()) {
                return result;
            }
            if (arg == "script") {
                result.scriptPath = value;
            } else {
                // Each --exec adds one command, in command-line order, mixed in with the commands
                // from the table options.
                result.commands.push_back(value);
            }
            continue;
        }
        bool known = false;
        for (const OptionInfo& entry : options) {
            if (arg != entry.option) {
                continue;
            }
            known = true;
            std::string command = entry.command;
            // For example, the ringdelay entry with 500 gives "ringdelay 500". An entry without a
            // value, such as nopong, adds its command "pong off" unchanged and ignores any inline
            // value.
            if (entry.value != nullptr) {
                if (!takeValue()) {
                    return result;
                }
                command += ' ';
                command += value;
            }
            result.commands.push_back(command);
            break;
        }
        if (!known) {
            result.error = "unknown option: --" + std::string(arg);
            return result;
        }
    }
    return result;
}

void PrintUsage(const char* usageLine, std::span<const OptionInfo> options) {
    std::printf("%s\n\nOptions:\n", usageLine);
    std::printf("  %-24s %s\n", "--script <file>",
                "run the commands of a file (\"wait <ms>\" allowed)");
    std::printf("  %-24s %s\n", "--exec <command>", "run one command at start (repeatable)");
    for (const OptionInfo& entry : options) {
        std::string left = std::string("--") + entry.option;
        if (entry.value != nullptr) {
            left += std::string(" <") + entry.value + ">";
        }
        std::printf("  %-24s %s\n", left.c_str(), entry.help);
    }
    std::printf("  %-24s %s\n", "--help", "this text");
    std::printf("\nCommands are read from stdin, one a line; \"help\" lists them.\n");
    std::fflush(stdout);
}

bool ReadScript(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        // Drops the CR left by CRLF line ends. Blank lines and comment lines are kept here.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return true;
}

} // namespace simkit
