// server [show | set HOST[:PORT]]: the maker's web server the clients use (setting ServerHost),
// and whether it answers with a proxy list.
#include <chrono>
#include <cstdio>
#include <string>

#include "apps/cli/CliCommand.h"
#include "core/MakerServer.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/inet/Inet.h"
#include "platform/net/Address.h"
#include "proxylist/ListDownload.h"

namespace {

using namespace cl;
namespace inet = platform::inet;

// These limits apply only to the answer check: 5 seconds to connect and 15 for the whole request.
constexpr auto kCheckConnectTimeout = std::chrono::seconds(5);
constexpr auto kCheckTotalTimeout = std::chrono::seconds(15);

// "host" or "host:port" with a host of letters, digits, dots and dashes and a port 1-65535.
bool validServerHost(const std::string& text) {
    // The host is everything before the last colon. "example.org:8443" checks example.org, then
    // the whole text through parseHostPort, which must give a port of at least 1. A plain
    // "example.org" is accepted without a port. Brackets around an IPv6 address fail the character
    // check.
    const auto colon = text.rfind(':');
    const std::string host = text.substr(0, colon);
    if (host.empty() || host.size() > 253 ||
        host.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
            std::string::npos)
        return false;
    if (colon == std::string::npos) return true;
    const auto hp = platform::net::parseHostPort(text);
    return hp && hp->port >= 1;
}

// One line on whether the server answers with a proxy list; true when it does.
bool reportAnswer(const std::string& server) {
    // The check connects directly, not through a proxy, and asks makerUrl's address for
    // kServerListPath. The server argument only decides whether the loopback note is printed.
    inet::Session session(proxylist::kListUserAgent, inet::Access::Direct);
    session.setConnectTimeout(kCheckConnectTimeout);
    session.setTotalTimeout(kCheckTotalTimeout);
    const auto request = inet::openUrl(session, core::makerUrl(core::maker::kServerListPath));
    std::string why;
    if (!request) {
        why = "not a valid address";
    } else if (request->error()) {
        why = inet::reasonOf(request->error());
    } else if (request->statusCode() < 200 || request->statusCode() > 299) {
        why = "it answered " + std::to_string(request->statusCode()) + " instead of a proxy list";
    } else {
        const auto body = request->readAll(proxylist::kMaxListBytes);
        if (!body)
            why = inet::reasonOf(request->error());
        else if (!proxylist::holdsProxyRecord(*body))
            why = "its answer holds no proxy list";
    }
    if (why.empty()) {
        std::printf("It answers with a proxy list.\n");
    } else {
        std::printf("It does not answer: %s.\n", why.c_str());
    }
    if (core::isLoopbackHost(platform::net::splitHostPort(server).host))
        std::printf(
            "A loopback address: proxies on other machines cannot reach a server on this "
            "machine, so their tests fail; %s\n",
            core::kSetPublicServer);
    return why.empty();
}

int server(const cli::Args& args) {
    const std::string verb = args.empty() ? "show" : args[0];
    // No arguments means show. show followed by anything falls through to the usage error.
    if (verb == "show" && args.size() <= 1) {
        const std::string current = core::makerServer();
        std::printf("ServerHost: %s\n", current.c_str());
        return reportAnswer(current) ? 0 : 1;
    }
    if (verb == "set" && args.size() == 2) {
        if (!validServerHost(args[1]))
            return cli::usageError("server", "\"" + args[1] + "\" is not HOST or HOST:PORT");
        // Nothing is stored unless prepare() succeeds. After the store, the printed line shows
        // what makerServer() now returns.
        if (!cli::prepare()) return 1;
        core::RegStringValue(core::settings::kServerHost).Store(args[1]);
        std::printf("ServerHost: %s\n", core::makerServer().c_str());
        // Unlike show, set exits 0 whatever the check finds.
        reportAnswer(args[1]);
        return 0;
    }
    return cli::usageError("server");
}

const cli::CliCommand kServer(
    "server", "server [show | set HOST[:PORT]]", server,
    "usage: cloakline-cli server [show | set HOST[:PORT]]\n"
    "\n"
    "show (the default) prints the setting ServerHost, the maker's web server every list\n"
    "download, proxy test and address check asks, and whether it answers with a proxy list\n"
    "(exit 1 when it does not). set stores a new one, then says whether it answers.\n");

}  // namespace
