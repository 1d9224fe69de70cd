#include "core/MakerServer.h"

#include <arpa/inet.h>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/net/Address.h"

namespace cl::core {

namespace settings {
// The build's default ServerHost (CMake cache variable CLOAKLINE_SERVER_HOST, given to this
// file only); it takes the place of the table's development default.
const char kDefaultServerHost[] = CLOAKLINE_SERVER_HOST;
}  // namespace settings

std::string makerServer() {
    return RegStringValue(settings::kServerHost.path, settings::kDefaultServerHost).Get();
}

std::string makerUrl(std::string_view path) {
    return "http://" + makerServer() + std::string(path);
}

bool isLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "::1") return true;
    const auto a = platform::net::ipv4Literal(host);
    return a && (ntohl(a->s_addr) >> 24) == 127;
}

std::string loopbackServerReason(std::string_view proxyHost) {
    const std::string server = makerServer();
    if (proxyHost.empty() || isLoopbackHost(proxyHost) ||
        !isLoopbackHost(platform::net::splitHostPort(server).host))
        return {};
    return "it cannot reach the maker's server at " + server +
           ", an address on this machine only; " + kSetPublicServer;
}

}  // namespace cl::core
