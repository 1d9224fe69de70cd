// A proxy as the user writes it: [SCHEME://][USER[:PASSWORD]@]HOST:PORT. One reader and one
// writer for the relay, the CLI, records, import and the tests, so every program takes the
// same texts. No scheme means HTTP, and HTTP is written without one, so a plain "host:port"
// reads and writes back byte for byte.
//
// Dependency-free (library cl_proxykind).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cl::relay {

enum class ProxyScheme { Http, Https, Socks5, Socks4a };

struct ProxyAddress {
    ProxyScheme scheme = ProxyScheme::Http;
    std::string user;      // "" when none
    std::string password;  // "" when none; never written unless asked
    std::string host;      // a name, a dotted IPv4 address or an IPv6 address (no brackets)
    int port = 0;          // 1..65535

    bool operator==(const ProxyAddress&) const = default;
};

// The parsed address, or why the text is none (reason set, address empty).
struct ProxyAddressParse {
    std::optional<ProxyAddress> address;
    std::string reason;  // "no port", "unknown scheme \"ftp\"", ...
};

// Surrounding blanks are ignored, as is one "/" after the port. The scheme is read without
// regard to case. USER ends at its first ':' and the user part at its last '@', so a password
// may hold either; "%XX" in USER and PASSWORD stands for that byte. An IPv6 host is written in
// brackets: "[::1]:1080".
ProxyAddressParse parseProxyAddress(std::string_view text);

enum class WithPassword : bool { No, Yes };

// The text parseProxyAddress reads back: the scheme left out for HTTP, the user and password
// with ':', '@', '%', '/' and non-printable bytes as "%XX", the password only when asked.
std::string formatProxyAddress(const ProxyAddress& address,
                               WithPassword withPassword = WithPassword::No);

// "http", "https", "socks5", "socks4a".
std::string_view schemeName(ProxyScheme scheme);

}  // namespace cl::relay
