/*
 * Wraps the C resolver calls: dotted text through inet_addr, forward lookups through getaddrinfo
 * limited to IPv4, reverse lookups through getnameinfo. Both lookups fill a HostEntry whose
 * address list is never empty when returned.
 */
#include "platform/net/Resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace cl::platform::net {

std::optional<in_addr> inetAddr(std::string_view text) {
    const std::string s(text);
    const in_addr_t a = ::inet_addr(s.c_str());
    if (a == INADDR_NONE) return std::nullopt;
    in_addr out{};
    out.s_addr = a;
    return out;
}

std::optional<HostEntry> hostByName(std::string_view name) {
    const std::string s(name);
    if (s.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    // SOCK_STREAM keeps getaddrinfo from repeating each address once per socket type.
    if (::getaddrinfo(s.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
    HostEntry e;
    // Without a canonical name, the entry is named by the text that was asked for.
    e.name = res->ai_canonname ? res->ai_canonname : s;
    // Addresses keep the resolver's order, minus duplicates, so the first one is still the
    // resolver's first choice.
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET) continue;
        const in_addr a = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr;
        bool seen = false;
        for (const auto& b : e.addresses)
            seen = seen || b.s_addr == a.s_addr;
        if (!seen) e.addresses.push_back(a);
    }
    ::freeaddrinfo(res);
    if (e.addresses.empty()) return std::nullopt;
    return e;
}

std::optional<HostEntry> hostByAddr(in_addr address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address with no name fail, instead of being returned as its own numeric
    // text.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr,
                      0, NI_NAMEREQD) != 0)
        return std::nullopt;
    HostEntry e;
    e.name = host;
    e.addresses.push_back(address);
    return e;
}

std::string addressText(in_addr address) {
    char buf[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address, buf, sizeof buf);
    return buf;
}

}  // namespace cl::platform::net
