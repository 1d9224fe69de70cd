// clean: run the cleaning tasks whose switches are on (IClean1..IClean6), as Clean now does;
// --dry-run lists what would be removed and removes nothing.
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/cli/CliCommand.h"
#include "cleaner/CleaningTasks.h"
#include "core/RegDwordValue.h"

namespace {

int clean(const cl::cli::Args& args) {
    bool dryRun = false;
    for (const auto& a : args) {
        if (a == "--dry-run" || a == "-n") {
            dryRun = true;
        } else {
            std::fprintf(stderr, "cloakline-cli clean: unknown option '%s'\nusage: %s\n", a.c_str(),
                         "cloakline-cli clean [--dry-run]");
            return 2;
        }
    }
    bool anyOn = false;
    for (const char* sw : cl::cleaner::kTaskSwitch)
        anyOn = anyOn || cl::core::RegDwordValue(sw, 0).Get() == 1;
    if (!anyOn) {
        std::printf(
            "No cleaning task is switched on (set IClean1..IClean6 under "
            "HKLM\\Software\\Cloakline\\Setari to 1).\n");
        return 0;
    }

    std::size_t count = 0;
    cl::cleaner::CleanOptions o;
    o.dryRun = dryRun;
    o.onTrace = [&](const cl::cleaner::Trace& t) {
        ++count;
        std::printf("%s %s: %s\n", dryRun ? "would remove" : "removed",
                    cl::cleaner::traceKindName(t.kind), t.name.c_str());
    };
    cl::cleaner::RunCleaningTasks(o);
    if (dryRun)
        std::printf("%zu trace(s) would be removed; nothing was removed.\n", count);
    else
        std::printf("%zu trace(s) removed.\n", count);
    return 0;
}

const cl::cli::CliCommand kClean("clean", "clean [--dry-run]", clean);

}  // namespace
