// repair: puts back what a program of ours that died (a crash, kill -9, a session torn down)
// left pointing at a relay port nothing of ours serves, and leaves everything else alone. The
// package's login-time entry runs "repair --quiet", so no session starts without web.
#include <cstdio>

#include "apps/cli/CliCommand.h"
#include "protection/Repair.h"

namespace {

constexpr const char* kHelp =
    "usage: cloakline-cli repair [--quiet]\n\n"
    "When the connection options, the desktop's proxy settings or the browsers point at\n"
    "Cloakline's relay port and nothing of Cloakline serves it (a program of ours died),\n"
    "gives them their direct connection back and says what was put back. Changes nothing\n"
    "otherwise, and nothing while a Cloakline program runs protection.\n"
    "--quiet: prints nothing (the exit code still says whether the repair could finish).\n";

int runRepair(const cl::cli::Args& args) {
    bool quiet = false;
    for (const auto& a : args) {
        if (a != "--quiet")
            return cl::cli::usageError(cl::cli::kRepairCommand, "unknown option: " + a);
        quiet = true;
    }
    const auto result = cl::protection::repairAfterCrash();
    if (!quiet) {
        for (const auto& line : result.lines)
            std::printf("cloakline-cli repair: %s\n", line.c_str());
        if (result.lines.empty()) std::printf("cloakline-cli repair: nothing to repair\n");
    }
    return result.complete ? 0 : 1;
}

const cl::cli::CliCommand kRepair(cl::cli::kRepairCommand, "repair [--quiet]", runRepair, kHelp);

}  // namespace
