// cloakline-cli: the headless front end over the same libraries as the desktop program.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apps/cli/CliCommand.h"
#include "protection/Repair.h"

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

bool isHelp(const char* word) {
    return !std::strcmp(word, "--help") || !std::strcmp(word, "-h");
}

// The usages of the commands whose name begins with first + " " (a family such as "lists");
// false when there are none. out may be null (only asks).
bool familyUsage(FILE* out, const std::string& first) {
    bool any = false;
    for (const auto& c : cl::cli::commands()) {
        if (c.name.rfind(first + " ", 0) != 0) continue;
        if (out && !any) std::fprintf(out, "usage:\n");
        if (out) std::fprintf(out, "  cloakline-cli %s\n", c.usage.c_str());
        any = true;
    }
    return any;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(stderr);
    if (isHelp(argv[1]) || !std::strcmp(argv[1], "help")) return usage(stdout);

    // A two-word name ("lists show") wins over its first word alone.
    const std::string one = argv[1];
    const std::string two = argc > 2 ? one + " " + argv[2] : std::string();
    for (int words : {2, 1}) {
        const std::string& name = words == 2 ? two : one;
        if (name.empty()) continue;
        for (const auto& c : cl::cli::commands()) {
            if (c.name != name) continue;
            // "COMMAND ... --help": its usage, and nothing else runs.
            for (int i = 1 + words; i < argc; ++i) {
                if (!isHelp(argv[i])) continue;
                cl::cli::printUsage(stdout, c.name);
                return 0;
            }
            cl::cli::Args args(argv + 1 + words, argv + argc);
            if (!cl::cli::prepare()) return 1;
            // What a program of ours that died left pointing at its relay is put back before
            // anything else runs ("repair" says it in its own words).
            if (c.name != cl::cli::kRepairCommand)
                for (const auto& line : cl::protection::repairAfterCrash().lines)
                    std::fprintf(stderr, "cloakline-cli: %s\n", line.c_str());
            return c.fn(args);
        }
    }
    // The first word of a family ("lists") alone, or with --help.
    if (argc == 2 && familyUsage(stderr, one)) return 2;
    if (argc == 3 && isHelp(argv[2]) && familyUsage(stdout, one)) return 0;
    if (argc > 2 && familyUsage(nullptr, one)) {
        std::fprintf(stderr, "cloakline-cli: unknown command '%s %s'\n", argv[1], argv[2]);
        familyUsage(stderr, one);
        return 2;
    }
    std::fprintf(stderr, "cloakline-cli: unknown command '%s'\n\n", argv[1]);
    return usage(stderr);
}
