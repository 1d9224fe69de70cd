/*
 * Listens on a loopback port from listenLoopback and runs one accept thread. That thread hands
 * each connection, together with the mode current when it was accepted, to its own thread in
 * serve. serve reads the request head and then trickles or streams a body; in Forward mode,
 * forward instead relays bytes to forwardPort_. Every loop polls in 50 ms steps and checks stop_,
 * so the destructor sets stop_ and then joins the accept thread first and each connection thread
 * after it.
 */
#include "tests/support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/Net.h"

namespace cl::test {
namespace {

// Each poll waits at most this long, so an idle loop sees stop_ at least this often.
constexpr int kPollMs = 50;

bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE; a
        // result of 0 or less ends the whole send with false.
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Reads until the end of a request head (the body, if any, is left unread).
bool readHead(int fd, const std::atomic<bool>& stop) {
    std::string got;
    while (!stop && got.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // A poll time-out only goes back to the stop_ check; a 0 from recv means the client closed
        // before the head was complete.
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return !stop;
}

}  // namespace

ScriptedPeer::ScriptedPeer(Mode mode, std::chrono::milliseconds interval, int forwardPort)
    : mode_(mode), interval_(interval), forwardPort_(forwardPort) {
    listenFd_.reset(listenLoopback(64, port_));
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

ScriptedPeer::~ScriptedPeer() {
    // Set before any join, because every thread loop ends only when it sees stop_ or its socket
    // fails.
    stop_ = true;
    acceptThread_.join();
    // Taken after acceptThread_ has been joined, so no thread can be added to threads_ while these
    // are joined.
    std::lock_guard lock(mutex_);
    for (auto& t : threads_)
        t.join();
}

void ScriptedPeer::acceptLoop() {
    while (!stop_) {
        pollfd p{listenFd_.get(), POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        platform::UniqueFd conn(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        // The lambda owns the socket and a copy of the mode read now, so a later setMode affects
        // only later connections; threads_ keeps every thread until the destructor.
        threads_.emplace_back(
            [this, c = std::move(conn), m = mode_.load()]() mutable { serve(std::move(c), m); });
    }
}

void ScriptedPeer::serve(platform::UniqueFd conn, Mode mode) {
    const int fd = conn.get();
    // Forward skips the head read, so bytes flow both ways from the first byte.
    if (mode == Mode::Forward) return forward(fd);
    if (!readHead(fd, stop_)) return;
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    if (!sendAll(fd, head.data(), head.size())) return;
    if (mode == Mode::Endless) {
        // 64 KiB blocks go out back to back until a send fails or stop_ is set.
        const std::string block(64 * 1024, 'x');
        while (!stop_ && sendAll(fd, block.data(), block.size())) {
        }
        return;
    }
    // next moves forward by interval_ from the first send. With 2 s, bytes go out at 0, 2 and 4 s.
    // If sends fall behind, the following loop passes catch up one byte each.
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        if (std::chrono::steady_clock::now() >= next) {
            if (!sendAll(fd, "x", 1)) return;
            next += interval_;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) > 0) {  // the client went (or sent more, which is ignored)
            char buf[4096];
            if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
    }
}

void ScriptedPeer::forward(int client) {
    platform::UniqueFd upstream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(forwardPort_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!upstream || ::connect(upstream.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return;
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream.get(), POLLIN, 0}};
    while (!stop_) {
        if (::poll(fds, 2, kPollMs) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to recv, and its 0 or error ends the relay for both
            // sides.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[16384];
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            // fds[1 - i] is the other socket: bytes from the client go upstream, and bytes from
            // upstream go back to the client.
            if (n <= 0 || !sendAll(fds[1 - i].fd, buf, static_cast<std::size_t>(n))) return;
        }
    }
}

}  // namespace cl::test
