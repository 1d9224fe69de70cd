/*
 * Holds the command registry: each CliCommand constructor appends an entry to one function-local
 * table, which commands() returns and printUsage searches by name. usageError and prepare give
 * commands shared handling: exit code 2 for a wrong call, and false with a message when startup
 * fails.
 */
#include "apps/cli/CliCommand.h"

#include <cstdio>

#include "core/Startup.h"
#include "platform/base/Prefix.h"

namespace cl::cli {
namespace {
// The static is built on the first call, so CliCommand objects in other files find it ready
// whatever order their initialisation runs in.
std::vector<CommandEntry>& table() {
    static std::vector<CommandEntry> t;
    return t;
}
}  // namespace

CliCommand::CliCommand(const char* name, const char* usage, CommandFn fn, const char* help) {
    // A null help is stored as empty, which printUsage takes as no help text.
    table().push_back({name, usage, fn, help ? help : ""});
}

const std::vector<CommandEntry>& commands() {
    return table();
}

void printUsage(FILE* out, const std::string& name) {
    for (const auto& c : table()) {
        if (c.name != name) continue;
        if (!c.help.empty())
            std::fputs(c.help.c_str(), out);
        else
            std::fprintf(out, "usage: cloakline-cli %s\n", c.usage.c_str());
    }
}

int usageError(const std::string& name, const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "cloakline-cli %s: %s\n", name.c_str(), why.c_str());
    printUsage(stderr, name);
    return 2;
}

bool prepare() {
    std::string why;
    if (core::runStartupSteps(&why)) return true;
    std::fprintf(stderr, "cloakline-cli: cannot use the prefix %s: %s\n",
                 platform::Prefix::root().c_str(), why.c_str());
    return false;
}

}  // namespace cl::cli
