// Step 1 of a proxy test: open a TCP connection to the proxy and time it (the response
// time). Nothing is sent on the connection.
//
// A dotted address is connected to as it stands, without a reverse lookup: a proxy without
// a reverse name is no less available, and the lookup costs seconds on a real network.
// The connect gives up after TestConnectTimeOut (21 s by default: a proxy that takes
// longer is of no use, and Linux's own limit is two minutes) and returns at once when the task is
// stopped.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/StopToken.h"
#include "platform/net/Address.h"
#include "platform/net/Connect.h"

namespace cl::tester {

// A proxy handed to a test as "host:port", split at the first ":"; the port is the decimal
// value of the digits after it (no digits give 0). An address with a kind or a user
// ("socks5://host:port") gives its host and port.
using ProxyAddress = platform::net::HostPort;
ProxyAddress splitProxy(std::string_view text);

// "%.2f millisecs" of a response time.
std::string responseTimeText(double millis);

// The connect time-out in force (setting TestConnectTimeOut, ms).
std::chrono::milliseconds connectTimeout();

// Resolution: a dotted address as it stands, a name by lookup (first IPv4 address).
std::optional<sockaddr_in> resolveProxy(const ProxyAddress& proxy);

// A connected or connecting TCP socket, closed with the object (shut down first).
using Socket = platform::net::TcpSocket;

// Connects sock to target, timing the connect alone; the response time in milliseconds,
// or nullopt when refused, timed out or stopped.
std::optional<double> timedConnect(Socket& sock, const sockaddr_in& target,
                                   const core::StopToken& stop, std::chrono::milliseconds timeout);

// The whole step: split, resolve, socket, timed connect, close.
std::optional<double> ConnectTimer(std::string_view proxyText, const core::StopToken& stop);

}  // namespace cl::tester
