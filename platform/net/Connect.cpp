/*
 * Opens non-blocking IPv4 TCP sockets and times one connect, waiting with poll until the socket
 * turns writable, the optional wake descriptor turns readable, or the deadline passes. The result
 * comes from SO_ERROR, and a steady clock measures from just before connect.
 */
#include "platform/net/Connect.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace cl::platform::net {

TcpSocket::TcpSocket()
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP)) {}

void TcpSocket::close() {
    if (!fd_.valid()) return;
    ::shutdown(fd_.get(), SHUT_RDWR);
    fd_.reset();
}

std::optional<double> timedConnect(TcpSocket& sock, const sockaddr_in& target,
                                   std::chrono::milliseconds timeout, int wakeFd) {
    if (!sock.valid()) return std::nullopt;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    // A zero return means the connect finished at once, so the wait and the SO_ERROR check are
    // skipped.
    if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (errno != EINPROGRESS) return std::nullopt;
        for (;;) {
            int wait = -1;
            if (timeout.count() >= 0) {
                // The remainder is recomputed from t0 on each pass, so retrying after EINTR never
                // stretches the total past timeout.
                const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                Clock::now() - t0);
                if (left.count() <= 0) return std::nullopt;
                wait = static_cast<int>(left.count());
            }
            pollfd p[2] = {{sock.fd(), POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const int n = ::poll(p, wakeFd >= 0 ? 2 : 1, wait);
            if (n < 0 && errno == EINTR) continue;
            // When both descriptors are ready, the wake descriptor wins.
            if (n < 0 || (wakeFd >= 0 && p[1].revents)) return std::nullopt;
            if (p[0].revents) break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return std::nullopt;
    }
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    // Microseconds become fractional milliseconds: 1234 µs gives 1.234.
    return static_cast<double>(micros) * 0.001;
}

}  // namespace cl::platform::net
