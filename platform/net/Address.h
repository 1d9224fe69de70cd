// Proxy addresses as Cloakline writes them ("host:port") and the IPv4 end point they name.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

namespace cl::platform::net {

// Larger ports are held at this value, so a long run of digits never overflows.
inline constexpr int kPortCap = 99999999;

struct HostPort {
    std::string host;
    int port = 0;
};

// Split at the first ":": the host before it (the whole text without one) and the decimal
// value of the digits right after it (0 without digits; "h:3128->US" gives 3128).
HostPort splitHostPort(std::string_view text);

// A dotted address as it stands (no lookup), else the first IPv4 address of the name.
std::optional<in_addr> resolveFirst(std::string_view host);

// The end point of host and port; nullopt for an empty host, a port outside 1..65535, or a
// name that does not resolve.
std::optional<sockaddr_in> endpoint(std::string_view host, int port);

}  // namespace cl::platform::net
