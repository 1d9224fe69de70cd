// Name and address resolution as a host entry: the official name and its IPv4 addresses, the first
// address being the one used, and a failed lookup as a failure (also a dotted address without a
// reverse name).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl::platform::net {

struct HostEntry {
    std::string name;
    std::vector<in_addr> addresses;  // IPv4 only, never empty in a returned entry
};

// A dotted IPv4 text as inet_addr takes it; nullopt when it is not one (or is
// 255.255.255.255, which inet_addr cannot tell from an error).
std::optional<in_addr> inetAddr(std::string_view text);
// Forward lookup (gethostbyname): a dotted text gives itself.
std::optional<HostEntry> hostByName(std::string_view name);
// Reverse lookup (gethostbyaddr): nullopt when the address has no name.
std::optional<HostEntry> hostByAddr(in_addr address);
// "a.b.c.d".
std::string addressText(in_addr address);

}  // namespace cl::platform::net
