// cloakline-cli's command table. A command file registers itself with a file-level
// CliCommand object; a name may be two words ("lists show") to share a first word.
#pragma once

#include <string>
#include <vector>

namespace cl::cli {

using Args = std::vector<std::string>;  // the words after the command's name
using CommandFn = int (*)(const Args& args);

struct CliCommand {
    CliCommand(const char* name, const char* usage, CommandFn fn);
};

struct CommandEntry {
    std::string name;
    std::string usage;
    CommandFn fn;
};
const std::vector<CommandEntry>& commands();

// Shared by commands: makes the prefix usable (first-start installation); prints a line
// and returns false when it cannot.
bool prepare();

}  // namespace cl::cli
