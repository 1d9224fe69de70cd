// tunewright install: puts the tunewright program built beside cloakline-cli into the
// application folder as Tunewright.exe, the file the rest of the system starts.
#include <cstdio>
#include <string>

#include "apps/cli/CliCommand.h"
#include "core/Installation.h"
#include "core/TunewrightInstall.h"

namespace {

int install(const cl::cli::Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: cloakline-cli tunewright install\n");
        return 2;
    }
    const std::string built = cl::core::programDir() + "tunewright";
    if (!cl::core::installTunewright(built, true)) {
        std::fprintf(stderr, "cannot install %s as %s\n", built.c_str(),
                     cl::core::installedTunewrightPath().c_str());
        return 1;
    }
    std::printf("%s\n", cl::core::installedTunewrightPath().c_str());
    return 0;
}

const cl::cli::CliCommand kInstall("tunewright install", "tunewright install", install);

}  // namespace
