/*
 * Gives tests IPv4 loopback sockets. listenLoopback binds port 0 and reads back the port the
 * kernel chose; freePort does the same and then closes the socket at once. waitForPort retries
 * connect every 20 ms until the deadline. exchange sends the whole request, then collects the
 * reply until the peer closes or the time runs out. readHttpRequest gathers bytes until the head
 * and its Content-Length body are all there. Listener keeps a listening socket and can fill its
 * accept queue with clients that it holds open.
 */
#include "tests/support/Net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/base/UniqueFd.h"

namespace cl::test {
namespace {
// Port and address are stored in network byte order.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
}  // namespace

int freePort() {
    int port = 0;
    // The socket closes at the end of this scope, so another process may take the port before the
    // caller binds it; port stays 0 if listening failed.
    const platform::UniqueFd fd(listenLoopback(1, port));
    return port;
}

int listenLoopback(int backlog, int& port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    // If any step fails, the result is -1 and UniqueFd closes the socket.
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), backlog) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    port = ntohs(a.sin_port);
    // release hands ownership of the open socket to the caller.
    return fd.release();
}

bool waitForPort(int port, std::chrono::milliseconds timeout) {
    return waitForPort("127.0.0.1", port, timeout);
}

bool waitForPort(const std::string& address, int port, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // Each attempt uses a new socket, which UniqueFd closes at the end of the iteration.
        const platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a = loopback(port);
        // inet_pton replaces the loopback address; text that is not an IPv4 address returns false
        // at once, without waiting.
        if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return false;
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

platform::UniqueFd connectLoopback(int port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback(port);
    // The result is an empty UniqueFd when either socket or connect fails.
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    return fd;
}

std::optional<std::string> exchange(int port, const std::string& request,
                                    std::chrono::milliseconds timeout) {
    const platform::UniqueFd sock = connectLoopback(port);
    // nullopt only when the connection fails; a silent peer gives an empty string.
    if (!sock) return std::nullopt;
    const int fd = sock.get();
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A send error stops sending but not the reading; MSG_NOSIGNAL keeps a closed peer from
        // raising SIGPIPE.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string out;
    char buf[16384];
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The time left is worked out again on every pass, so the whole read stays within timeout,
        // not each recv.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Listener::Listener(int backlog) {
    fd_.reset(listenLoopback(backlog, port_));
}

bool Listener::fill() {
    // Makes up to 64 non-blocking connects. A connect that is not writable within 300 ms was not
    // accepted by the kernel, which means the queue is full. Every client is kept in clients_ so
    // it keeps its place in the queue; the result is false if all 64 connected.
    for (int i = 0; i < 64; ++i) {
        platform::UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in a = loopback(port_);
        ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{c.get(), POLLOUT, 0};
        const bool hanging = ::poll(&p, 1, 300) == 0;
        clients_.push_back(std::move(c));
        if (hanging) return true;
    }
    return false;
}

bool readHttpRequest(int fd, std::string& got, std::chrono::milliseconds wait,
                     const std::atomic<bool>* stop) {
    char buf[4096];
    for (;;) {
        // Whatever got already holds is checked before any read, so a request left from an earlier
        // call counts.
        const auto end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t length = 0;
            const auto cl = got.find("Content-Length: ");
            if (cl != std::string::npos && cl < end)
                length = std::strtoul(got.c_str() + cl + 16, nullptr, 10);
            if (got.size() >= end + 4 + length) return true;
        }
        pollfd q{fd, POLLIN, 0};
        // stop is checked only before each poll, so a set flag can take up to wait to be seen.
        if ((stop && *stop) || ::poll(&q, 1, static_cast<int>(wait.count())) <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace cl::test
