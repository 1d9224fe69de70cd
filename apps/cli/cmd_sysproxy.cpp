// sysproxy: the desktop's own proxy settings (GNOME, KDE). "show" tells, per desktop, what
// they say now and whether the user's own settings are kept for a restore; "restore" puts
// those back (after a crash, or to take the desktop off the relay by hand).
#include <cstdio>

#include "apps/cli/CliCommand.h"
#include "platform/desktopproxy/DesktopProxy.h"

namespace {

namespace dp = cl::platform::desktopproxy;

int usage() {
    std::fprintf(stderr, "usage: cloakline-cli sysproxy show | sysproxy restore\n");
    return 2;
}

int show(const cl::cli::Args& args) {
    if (!args.empty()) return usage();
    for (const auto& s : dp::states()) {
        std::printf("%s: %s\n", s.desktop.c_str(), s.present ? s.now.c_str() : "not present");
        if (s.saved && s.pointsAt == s.proxy)
            std::printf("  pointed at %s by Cloakline; the user's own settings are saved\n",
                        s.proxy.c_str());
        else if (s.saved)
            std::printf(
                "  NOT pointed at %s: Cloakline pointed it there, but its settings %s; "
                "the user's own settings are saved\n",
                s.proxy.c_str(),
                s.pointsAt.empty() ? "go direct" : ("point at " + s.pointsAt).c_str());
        else
            std::printf("  the user's own settings\n");
    }
    return 0;
}

int restore(const cl::cli::Args& args) {
    if (!args.empty()) return usage();
    bool any = false;
    for (const auto& s : dp::states())
        any = any || s.saved;
    if (!dp::restore()) {
        for (const auto& s : dp::states())
            if (s.saved)
                std::fprintf(stderr, "%s: the saved settings cannot be put back%s\n",
                             s.desktop.c_str(), s.present ? "" : " (not reachable here)");
        return 1;
    }
    std::printf(any ? "The user's own proxy settings are back\n" : "Nothing to restore\n");
    return 0;
}

const cl::cli::CliCommand kShow("sysproxy show", "sysproxy show", show);
const cl::cli::CliCommand kRestore("sysproxy restore", "sysproxy restore", restore);

}  // namespace
