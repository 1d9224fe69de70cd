// ip: the address web sites see, as the maker's web server reports it through the connection
// settings in use; "ip --open" opens the server's address page ("Check IP Now").
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/cli/CliCommand.h"
#include "tester/AddressCheck.h"

namespace {

using namespace cl::tester;

int usage() {
    std::fprintf(stderr, "usage: cloakline-cli ip [--attempts N] | ip --open\n");
    return 2;
}

int ip(const cl::cli::Args& args) {
    // Defaults to kPageCreationAttempts; --attempts takes one or two digits, so 1..99.
    int attempts = kPageCreationAttempts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // --open is accepted only as the sole argument, and the page address is printed only after
        // checkIpNow succeeds.
        if (args[i] == "--open" && args.size() == 1) {
            if (!checkIpNow()) return 1;
            std::printf("%s\n", addressPageUrl().c_str());
            return 0;
        }
        if (args[i] == "--attempts" && i + 1 < args.size()) {
            const std::string& n = args[++i];
            // "100" and "-1" are refused by the length and digit checks, and "0" by the range
            // check after them.
            if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos)
                return usage();
            attempts = std::atoi(n.c_str());
            if (attempts < 1) return usage();
            continue;
        }
        return usage();
    }
    int made = 0;
    std::string result = kUnableToDetect;
    // Retries only while the result is the unable-to-detect text; each failed attempt is reported
    // on standard error.
    while (made < attempts && result == kUnableToDetect) {
        ++made;
        result = AddressCheck();
        if (result == kUnableToDetect)
            std::fprintf(stderr, "attempt %d of %d: %s\n", made, attempts, kUnableToDetect);
    }
    if (result == kUnableToDetect) {
        std::printf("%s\n", kUnableToDetect);
        return 1;
    }
    // An empty result, as opposed to the unable-to-detect text, stands for an error status from
    // the server.
    if (result.empty()) {
        std::fprintf(stderr, "The server answered with an error status\n");
        return 1;
    }
    std::fwrite(result.data(), 1, result.size(), stdout);
    // The server's text is written as is, with a newline added only when it lacks one; result
    // cannot be empty here.
    if (result.back() != '\n') std::printf("\n");
    return 0;
}

const cl::cli::CliCommand kIp("ip", "ip [--attempts N] | ip --open", ip);

}  // namespace
