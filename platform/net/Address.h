// Proxy addresses as our settings hold them ("host:port") and the IPv4 end point they name.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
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

// "host:port" read strictly: split at the last ":", the port 1 to 5 digits worth at most 65535
// (0 stays 0, a listener's "any port"); nullopt otherwise. The host may be empty.
std::optional<HostPort> parseHostPort(std::string_view text);

// An IPv4 address in dotted-quad form only (inet_pton), unlike inetAddr's older forms.
std::optional<in_addr> ipv4Literal(std::string_view text);
// A dotted quad or an IPv6 address: the literal an address page answers with.
bool isAddressLiteral(std::string_view text);

// A dotted address as it stands (no lookup), else the first IPv4 address of the name.
std::optional<in_addr> resolveFirst(std::string_view host);

// The first IPv4 address of a name; nullopt when it has none.
using FirstAddressLookup = std::function<std::optional<in_addr>(const std::string& host)>;

// resolveFirst that the caller can give up: a name lookup cannot be cut, so it runs on a
// thread of its own (with lookup, the system's when empty), and once wakeFd (when >= 0) is
// readable, or after timeout (none when negative), the wait ends with nullopt while that
// thread finishes alone, its answer dropped.
std::optional<in_addr> resolveFirstUnlessWoken(
    std::string_view host, int wakeFd, FirstAddressLookup lookup = {},
    std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

// The end point of host and port; nullopt for an empty host, a port outside 1..65535, or a
// name that does not resolve.
std::optional<sockaddr_in> endpoint(std::string_view host, int port);

}  // namespace cl::platform::net
