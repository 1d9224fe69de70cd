#include "apps/cli/CliCommand.h"

#include <cstdio>

#include "core/Installation.h"
#include "platform/base/Prefix.h"

namespace cl::cli {
namespace {
std::vector<CommandEntry>& table() {
    static std::vector<CommandEntry> t;
    return t;
}
}  // namespace

CliCommand::CliCommand(const char* name, const char* usage, CommandFn fn) {
    table().push_back({name, usage, fn});
}

const std::vector<CommandEntry>& commands() {
    return table();
}

bool prepare() {
    if (core::ensureInstalled()) return true;
    std::fprintf(stderr, "cloakline-cli: cannot use the prefix %s\n",
                 platform::Prefix::root().c_str());
    return false;
}

}  // namespace cl::cli
