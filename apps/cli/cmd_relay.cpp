// relay: runs the local relay in the foreground until SIGINT or SIGTERM, for scripts,
// servers, tests and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "apps/cli/CliCommand.h"
#include "apps/cli/UpstreamArg.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/StopSignals.h"
#include "platform/net/Address.h"
#include "relay/ExitWait.h"
#include "relay/LocalProxyRelay.h"

namespace {

namespace settings = cl::core::settings;

// 0 is a port too here: the relay then takes a free one.
std::optional<int> parsePort(const std::string& text) {
    // Only a whole decimal text counts: "8080" gives 8080, while "80x", "" and "-1" give nullopt.
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > 65535) return std::nullopt;
    return static_cast<int>(v);
}

int usageError(const char* why) {
    std::fprintf(stderr,
                 "cloakline-cli relay: %s\nusage: cloakline-cli relay [--port N] "
                 "[--upstream [SCHEME://][USER[:PASSWORD]@]HOST:PORT] [--password-stdin] "
                 "[--port-file FILE]\n",
                 why);
    return 2;
}

int runRelay(const cl::cli::Args& args) {
    std::optional<int> port;
    std::string upstreamText;
    std::string portFile;
    bool passwordStdin = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A switch that takes a value is checked up front, so args[++i] never reads past the end.
        if ((a == "--port" || a == "--upstream" || a == "--port-file") && i + 1 >= args.size())
            return usageError(("missing value after " + a).c_str());
        if (a == "--port") {
            port = parsePort(args[++i]);
            if (!port) return usageError(("not a port number: " + args[i]).c_str());
        } else if (a == "--upstream") {
            upstreamText = args[++i];
        } else if (a == "--port-file") {
            portFile = args[++i];
        } else if (a == cl::cli::kPasswordStdin) {
            passwordStdin = true;
        } else {
            return usageError(("unknown argument: " + a).c_str());
        }
    }
    // Without --port the LocalPort setting is used, and there 0 and anything above 65535 are
    // refused. Only an explicit --port 0 asks the relay for a free port.
    if (!port) {
        port = static_cast<int>(cl::core::RegDwordValue(settings::kLocalPort).Get());
        if (*port < 1 || *port > 65535)
            return usageError(("LocalPort holds no port number: " + std::to_string(*port)).c_str());
    }
    // An empty --upstream counts as none, so the ProxyName setting is read instead.
    const bool fromSettings = upstreamText.empty();
    if (fromSettings) upstreamText = cl::core::RegStringValue(settings::kProxyName).Get();
    const cl::cli::UpstreamArg arg = cl::cli::upstreamArg(upstreamText, passwordStdin);
    if (!arg.address) {
        // An empty ProxyName gets its own message. Any other unusable text is shown through
        // shownAddress together with the parser's reason.
        if (fromSettings && upstreamText.empty())
            return usageError("no upstream proxy: give --upstream HOST:PORT or set ProxyName");
        return usageError(((fromSettings ? "ProxyName holds no HOST:PORT: " : "not HOST:PORT: ") +
                           cl::cli::shownAddress(upstreamText) + " (" + arg.error + ")")
                              .c_str());
    }
    const cl::relay::ProxyAddress& upstream = *arg.address;

    // The stop signals are blocked before the relay is created. The set returned here is the one
    // waitForStopSignal waits on at the end.
    const sigset_t stopSignals = cl::platform::blockStopSignals();
    cl::relay::LocalProxyRelay relay;
    if (!relay.Start(static_cast<std::uint16_t>(*port), upstream)) {
        std::fprintf(stderr, "cloakline-cli relay: cannot listen on port %d: %s\n", *port,
                     std::strerror(relay.lastError()));
        return 1;
    }
    // Only the value 1 counts as on, and it picks the address printed. The port comes from
    // localPort() rather than *port, because with --port 0 the relay chooses it.
    const bool lan = cl::core::RegDwordValue(settings::kAllowLanClients).Get() == 1;
    std::fprintf(stderr, "cloakline-cli relay: listening on %s:%d, upstream %s\n",
                 lan ? "0.0.0.0" : "127.0.0.1", relay.localPort(),
                 cl::relay::formatProxyAddress(upstream).c_str());
    // Written whole once the relay listens, so a reader never sees half a number.
    if (!portFile.empty() &&
        !cl::platform::writeFileAtomic(portFile, std::to_string(relay.localPort()) + "\n")) {
        std::fprintf(stderr, "cloakline-cli relay: %s: cannot write the port\n", portFile.c_str());
        // When the port file cannot be written, the relay is stopped before the error exit, as it
        // is on the normal end.
        relay.Stop();
        return 1;
    }
    cl::platform::waitForStopSignal(stopSignals);
    relay.Stop();
    return cl::relay::endAfterRelayConnections(0);
}

constexpr const char* kHelp =
    "usage: cloakline-cli relay [--port N] [--upstream PROXY] [--password-stdin] "
    "[--port-file FILE]\n\n"
    "Runs the local relay in the foreground until SIGINT or SIGTERM. PROXY is\n"
    "[SCHEME://][USER[:PASSWORD]@]HOST:PORT with SCHEME http (the default), https, socks5\n"
    "or socks4a (default: the ProxyName setting). A password on the command line shows in\n"
    "the process list: give the user only and put the password in the environment\n"
    "variable CLOAKLINE_PROXY_PASSWORD, or with --password-stdin as one line on standard\n"
    "input. --port-file FILE: the port listened on is written there.\n";

const cl::cli::CliCommand kRelay(
    "relay", "relay [--port N] [--upstream PROXY] [--password-stdin] [--port-file FILE]", runRelay,
    kHelp);

}  // namespace
