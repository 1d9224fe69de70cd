// cloakline-cli: the headless front end over the same libraries as the desktop program.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apps/cli/CliCommand.h"
#include "platform/desktopproxy/DesktopProxy.h"

namespace {

int usage(FILE* out) {
    std::fprintf(out, "usage: cloakline-cli COMMAND [ARGS...]\n\ncommands:\n");
    auto cmds = cl::cli::commands();
    std::sort(cmds.begin(), cmds.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& c : cmds)
        std::fprintf(out, "  %s\n", c.usage.c_str());
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(stderr);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help"))
        return usage(stdout);

    // A two-word name ("lists show") wins over its first word alone.
    const std::string one = argv[1];
    const std::string two = argc > 2 ? one + " " + argv[2] : std::string();
    for (int words : {2, 1}) {
        const std::string& name = words == 2 ? two : one;
        if (name.empty()) continue;
        for (const auto& c : cl::cli::commands()) {
            if (c.name != name) continue;
            cl::cli::Args args(argv + 1 + words, argv + argc);
            if (!cl::cli::prepare()) return 1;
            // A desktop left pointing at a relay that died with its program gets the user's
            // own settings back before anything else runs.
            for (const auto& d : cl::platform::desktopproxy::repairIfOrphaned())
                std::fprintf(stderr,
                             "cloakline-cli: nothing of Cloakline serves %s any more; %s's own "
                             "proxy settings are restored\n",
                             d.proxy.c_str(), d.desktop.c_str());
            return c.fn(args);
        }
    }
    std::fprintf(stderr, "cloakline-cli: unknown command '%s'\n\n", argv[1]);
    return usage(stderr);
}
