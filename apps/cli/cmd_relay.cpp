// relay: runs the local relay in the foreground until SIGINT or SIGTERM, for scripts,
// servers, tests and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "apps/cli/CliCommand.h"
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

using cl::platform::net::HostPort;

// A proxy address or record: the host before the first colon, the port from the leading
// digits after it ("1.2.3.4:8080->US" gives 1.2.3.4 and 8080).
std::optional<HostPort> parseProxy(const std::string& text) {
    HostPort hp = cl::platform::net::splitHostPort(text);
    if (hp.host.empty() || hp.port < 1 || hp.port > 65535) return std::nullopt;
    return hp;
}

// 0 is a port too here: the relay then takes a free one.
std::optional<int> parsePort(const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > 65535) return std::nullopt;
    return static_cast<int>(v);
}

int usageError(const char* why) {
    std::fprintf(stderr,
                 "cloakline-cli relay: %s\nusage: cloakline-cli relay [--port N] "
                 "[--upstream HOST:PORT] [--port-file FILE]\n",
                 why);
    return 2;
}

int runRelay(const cl::cli::Args& args) {
    std::optional<int> port;
    std::string upstreamText;
    std::string portFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--port" || a == "--upstream" || a == "--port-file") && i + 1 >= args.size())
            return usageError(("missing value after " + a).c_str());
        if (a == "--port") {
            port = parsePort(args[++i]);
            if (!port) return usageError(("not a port number: " + args[i]).c_str());
        } else if (a == "--upstream") {
            upstreamText = args[++i];
        } else if (a == "--port-file") {
            portFile = args[++i];
        } else {
            return usageError(("unknown argument: " + a).c_str());
        }
    }
    if (!port) {
        port = static_cast<int>(cl::core::RegDwordValue(settings::kLocalPort).Get());
        if (*port < 1 || *port > 65535)
            return usageError(("LocalPort holds no port number: " + std::to_string(*port)).c_str());
    }
    const bool fromSettings = upstreamText.empty();
    if (fromSettings) upstreamText = cl::core::RegStringValue(settings::kProxyName).Get();
    const auto upstream = parseProxy(upstreamText);
    if (!upstream) {
        if (fromSettings)
            return usageError(upstreamText.empty()
                                  ? "no upstream proxy: give --upstream HOST:PORT or set ProxyName"
                                  : ("ProxyName holds no HOST:PORT: " + upstreamText).c_str());
        return usageError(("not HOST:PORT: " + upstreamText).c_str());
    }

    const sigset_t stopSignals = cl::platform::blockStopSignals();
    cl::relay::LocalProxyRelay relay;
    if (!relay.Start(static_cast<std::uint16_t>(*port), upstream->host, upstream->port)) {
        std::fprintf(stderr, "cloakline-cli relay: cannot listen on port %d: %s\n", *port,
                     std::strerror(relay.lastError()));
        return 1;
    }
    const bool lan = cl::core::RegDwordValue(settings::kAllowLanClients).Get() == 1;
    std::fprintf(stderr, "cloakline-cli relay: listening on %s:%d, upstream %s:%d\n",
                 lan ? "0.0.0.0" : "127.0.0.1", relay.localPort(), upstream->host.c_str(),
                 upstream->port);
    // Written whole once the relay listens, so a reader never sees half a number.
    if (!portFile.empty() &&
        !cl::platform::writeFileAtomic(portFile, std::to_string(relay.localPort()) + "\n")) {
        std::fprintf(stderr, "cloakline-cli relay: %s: cannot write the port\n", portFile.c_str());
        relay.Stop();
        return 1;
    }
    cl::platform::waitForStopSignal(stopSignals);
    relay.Stop();
    return cl::relay::endAfterRelayConnections(0);
}

const cl::cli::CliCommand kRelay("relay",
                                 "relay [--port N] [--upstream HOST:PORT] [--port-file FILE]",
                                 runRelay);

}  // namespace
