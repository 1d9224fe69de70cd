/*
 * Builds the request bytes for each step of a SOCKS5 or SOCKS4a exchange and turns each proxy
 * reply into a fault text, empty on success. The builders and the fault readers hold no state, so
 * the relay calls them in protocol order: hello, then login when the hello reply chose method 2,
 * then connect. socks5ConnectFault reads only the reply's first five bytes and says how many more
 * must be read to consume the whole reply.
 */
#include "relay/SocksRequest.h"

#include <arpa/inet.h>

#include <array>

namespace cl::relay {
namespace {

// Two bytes, high byte first: port 443 gives 0x01 0xBB.
void appendPort(std::string& out, int port) {
    out += static_cast<char>((port >> 8) & 0xff);
    out += static_cast<char>(port & 0xff);
}

// Reads past the end as 0, so a short reply can be inspected before its size check without going
// out of range.
unsigned char byteAt(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

}  // namespace

// Version 5, the number of methods, then the methods: 0 (none), plus 2 (user and password) when
// there is a user.
std::string socks5Hello(bool withUser) {
    return withUser ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
}

// Each length goes out as a single byte, which is why 255 is the limit.
std::optional<std::string> socks5Login(std::string_view user, std::string_view password) {
    if (user.size() > 255 || password.size() > 255) return std::nullopt;
    std::string out("\x01", 1);
    out += static_cast<char>(user.size());
    out += user;
    out += static_cast<char>(password.size());
    out += password;
    return out;
}

// Version 5, command 1, reserved 0, then the address type and the address.
std::optional<std::string> socks5Connect(std::string_view host, int port) {
    std::string out("\x05\x01\x00", 3);
    // inet_pton needs a NUL-terminated string, which a string_view does not guarantee.
    const std::string h(host);
    std::array<unsigned char, 16> addr{};
    if (::inet_pton(AF_INET, h.c_str(), addr.data()) == 1) {
        out += '\x01';
        out.append(reinterpret_cast<const char*>(addr.data()), 4);
    } else if (::inet_pton(AF_INET6, h.c_str(), addr.data()) == 1) {
        out += '\x04';
        out.append(reinterpret_cast<const char*>(addr.data()), 16);
    } else {
        if (host.empty() || host.size() > 255) return std::nullopt;
        out += '\x03';
        out += static_cast<char>(host.size());
        out += host;
    }
    appendPort(out, port);
    return out;
}

// The port comes before the address here, unlike SOCKS5; the user id and the name each end with a
// NUL.
std::string socks4aConnect(std::string_view host, int port, std::string_view userId) {
    std::string out("\x04\x01", 2);
    appendPort(out, port);
    const std::string h(host);
    std::array<unsigned char, 4> addr{};
    const bool literal = ::inet_pton(AF_INET, h.c_str(), addr.data()) == 1;
    if (literal)
        out.append(reinterpret_cast<const char*>(addr.data()), 4);
    else
        out.append("\x00\x00\x00\x01", 4);
    out += userId;
    out += '\0';
    if (!literal) {
        out += host;
        out += '\0';
    }
    return out;
}

std::string socks5HelloFault(std::string_view reply, bool withUser, int& method) {
    // Set before the size check, so a one-byte reply still leaves `method` at 0 from byteAt.
    method = byteAt(reply, 1);
    if (reply.size() < 2 || byteAt(reply, 0) != 5) return "it answered no SOCKS5 greeting";
    if (method == 0) return {};
    if (method == 2 && withUser) return {};
    if (method == 2) return "it asks for a user name and password";
    if (method == 0xff)
        return withUser ? "it accepts neither no authentication nor a user name and password"
                        : "it accepts no connection without a password";
    return "it asks for an authentication method not supported (" + std::to_string(method) + ")";
}

std::string socks5LoginFault(std::string_view reply) {
    if (reply.size() < 2 || byteAt(reply, 0) != 1) return "it answered no SOCKS5 login reply";
    return byteAt(reply, 1) == 0 ? std::string() : "it refused the user name or password";
}

// The fifth byte is already the first byte of the address, or the name's length byte.
std::string socks5ConnectFault(std::string_view first5, std::size_t& rest) {
    rest = 0;
    if (first5.size() < kSocks5ConnectHead || byteAt(first5, 0) != 5 || byteAt(first5, 2) != 0)
        return "it answered no SOCKS5 reply";
    switch (byteAt(first5, 3)) {
        case 1:
            // IPv4: 4 address bytes minus the 1 already read, plus 2 port bytes gives 5.
            rest = 4 - 1 + 2;
            break;
        case 4:
            rest = 16 - 1 + 2;
            break;
        case 3:
            // A name of length 11 leaves 11 name bytes plus 2 port bytes, 13.
            rest = byteAt(first5, 4) + 2u;
            break;
        default:
            return "it answered no SOCKS5 reply";
    }
    static constexpr std::array<const char*, 9> kReplies = {"",
                                                            "general failure",
                                                            "not allowed by its rules",
                                                            "network unreachable",
                                                            "host unreachable",
                                                            "connection refused",
                                                            "TTL expired",
                                                            "command not supported",
                                                            "address type not supported"};
    const unsigned code = byteAt(first5, 1);
    if (code == 0) return {};
    // Codes past the table's end, such as 9, are shown as "error 9".
    return "it could not reach the site: " +
           (code < kReplies.size() ? std::string(kReplies[code]) : "error " + std::to_string(code));
}

std::string socks4Fault(std::string_view reply) {
    // A SOCKS4 reply starts with version byte 0, and 0x5a in the second byte grants the request.
    if (reply.size() < kSocks4Reply || byteAt(reply, 0) != 0) return "it answered no SOCKS4 reply";
    switch (byteAt(reply, 1)) {
        case 0x5a:
            return {};
        case 0x5b:
            return "it could not reach the site or refused the request";
        case 0x5c:
        case 0x5d:
            return "it refused the request: it asks for an identd user";
        default:
            return "it answered no SOCKS4 reply";
    }
}

}  // namespace cl::relay
