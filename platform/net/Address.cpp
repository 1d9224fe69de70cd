#include "platform/net/Address.h"

#include <arpa/inet.h>

#include "platform/net/Resolve.h"

namespace cl::platform::net {

HostPort splitHostPort(std::string_view text) {
    const auto colon = text.find(':');
    HostPort hp{std::string(text.substr(0, colon)), 0};
    if (colon == std::string_view::npos) return hp;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') break;
        if (hp.port <= kPortCap / 10) hp.port = hp.port * 10 + (c - '0');
        if (hp.port > kPortCap) hp.port = kPortCap;
    }
    return hp;
}

std::optional<in_addr> resolveFirst(std::string_view host) {
    if (const auto dotted = inetAddr(host)) return dotted;
    const auto entry = hostByName(host);
    if (!entry) return std::nullopt;
    return entry->addresses.front();
}

std::optional<sockaddr_in> endpoint(std::string_view host, int port) {
    if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
    const auto address = resolveFirst(host);
    if (!address) return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr = *address;
    return a;
}

}  // namespace cl::platform::net
