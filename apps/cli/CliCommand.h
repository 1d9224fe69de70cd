// cloakline-cli's command table. A command file registers itself with a file-level
// CliCommand object; a name may be two words ("lists show") to share a first word.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cl::cli {

using Args = std::vector<std::string>;  // the words after the command's name
using CommandFn = int (*)(const Args& args);

struct CliCommand {
    // usage: one line for the command list; help: the whole usage text of "COMMAND --help",
    // when it says more than that line.
    CliCommand(const char* name, const char* usage, CommandFn fn, const char* help = nullptr);
};

struct CommandEntry {
    std::string name;
    std::string usage;
    CommandFn fn;
    std::string help;
};
const std::vector<CommandEntry>& commands();

// The usage of a command: its help text, else "usage: cloakline-cli " and its usage line.
void printUsage(FILE* out, const std::string& name);
// A wrong call of a command: why (when given) and its usage on standard error; returns 2.
int usageError(const std::string& name, const std::string& why = {});

// The command that runs the repair after a crash itself; every other one runs it first.
inline constexpr const char* kRepairCommand = "repair";

// Shared by commands: makes the prefix usable (first-start installation); prints a line
// and returns false when it cannot.
bool prepare();

}  // namespace cl::cli
