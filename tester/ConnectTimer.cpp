#include "tester/ConnectTimer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/Text.h"
#include "platform/net/Resolve.h"

namespace cl::tester {

ProxyAddress splitProxy(std::string_view text) {
    ProxyAddress p;
    const auto colon = text.find(':');
    p.host = std::string(text.substr(0, colon));
    if (colon == std::string_view::npos) return p;
    long port = 0;
    for (std::size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        port = port * 10 + (text[i] - '0');
        if (port > 0xFFFFFF) break;  // far beyond any port; stops the overflow
    }
    p.port = static_cast<int>(port);
    return p;
}

std::string responseTimeText(double millis) {
    return platform::format("%.2f millisecs", millis);
}

std::chrono::milliseconds connectTimeout() {
    return std::chrono::milliseconds(core::RegDwordValue(core::settings::kTestConnectTimeOut,
                                                         core::settings::kTestConnectTimeOutDefault)
                                         .Get());
}

std::optional<sockaddr_in> resolveProxy(const ProxyAddress& proxy) {
    if (proxy.host.empty() || proxy.port <= 0 || proxy.port > 65535) return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(proxy.port));
    // A dotted address stands as it is; a name takes its first address.
    const auto entry = platform::net::hostByName(proxy.host);
    if (!entry) return std::nullopt;
    a.sin_addr = entry->addresses.front();
    return a;
}

Socket::Socket()
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP)) {}

Socket::~Socket() {
    close();
}

void Socket::close() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
}

std::optional<double> timedConnect(Socket& sock, const sockaddr_in& target, const core::StopToken& stop,
                                   std::chrono::milliseconds timeout) {
    if (!sock.valid() || stop.stopped()) return std::nullopt;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const auto end = t0 + timeout;
    if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (errno != EINPROGRESS) return std::nullopt;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p[2] = {{sock.fd(), POLLOUT, 0}, {stop.wakeFd(), POLLIN, 0}};
            const int n = ::poll(p, 2, static_cast<int>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || stop.stopped()) return std::nullopt;
            if (p[0].revents) break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return std::nullopt;
    }
    const auto t1 = Clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
    return static_cast<double>(micros) * 0.001;
}

std::optional<double> ConnectTimer(std::string_view proxyText, const core::StopToken& stop) {
    const auto target = resolveProxy(splitProxy(proxyText));
    if (!target) return std::nullopt;
    Socket sock;
    auto ms = timedConnect(sock, *target, stop, connectTimeout());
    sock.close();
    return ms;
}

}  // namespace cl::tester
