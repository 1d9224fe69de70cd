// The bytes of a SOCKS5 (RFC 1928, with RFC 1929's user and password) or SOCKS4a exchange
// and what the proxy's replies mean. The target's name always goes to the proxy as it is:
// only the proxy resolves it. Pure, so the relay and the tests share it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cl::relay {

// Method selection: "no authentication", and user/password when there is a user.
std::string socks5Hello(bool withUser);
// RFC 1929's request; nullopt when the user or password is longer than 255 bytes.
std::optional<std::string> socks5Login(std::string_view user, std::string_view password);
// CONNECT to host:port: an IPv4 or IPv6 literal as an address, anything else as a name
// (nullopt when longer than 255 bytes).
std::optional<std::string> socks5Connect(std::string_view host, int port);
// SOCKS4a CONNECT: an IPv4 literal as plain SOCKS4, a name after the 0.0.0.1 marker.
std::string socks4aConnect(std::string_view host, int port, std::string_view userId = {});

// Why a step failed, to follow "<proxy> cannot carry this request: "; "" for success.
// The method reply (2 bytes); `method` is the method chosen.
std::string socks5HelloFault(std::string_view reply, bool withUser, int& method);
// The login reply (2 bytes).
std::string socks5LoginFault(std::string_view reply);
// The CONNECT reply's first 5 bytes: the fault, and the bytes still to read of it.
std::string socks5ConnectFault(std::string_view first5, std::size_t& rest);
// The SOCKS4 reply (8 bytes).
std::string socks4Fault(std::string_view reply);

inline constexpr std::size_t kSocks5ConnectHead = 5;
inline constexpr std::size_t kSocks4Reply = 8;

}  // namespace cl::relay
