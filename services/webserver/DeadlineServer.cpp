#include "services/webserver/DeadlineServer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cl::webserver {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A socket stream whose reads end at the request's deadline; writes keep the per-write limit.
// Reads are buffered: the library reads a request's head a byte at a time.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(int fd, milliseconds readTimeout, milliseconds writeTimeout)
        : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    void setDeadline(Clock::time_point deadline) {
        deadline_ = deadline;
        expired_ = false;
    }
    // A read found the deadline passed: whatever follows on the connection is the rest of
    // that request, not a new one.
    bool expired() const { return expired_; }
    bool buffered() const { return pos_ < len_; }

    bool is_readable() const override { return buffered() || ready(POLLIN, readLimit()); }
    bool is_writable() const override { return ready(POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            if (!ready(POLLIN, readLimit())) {
                expired_ = Clock::now() >= deadline_;
                return -1;
            }
            const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (n <= 0) return n;
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return ::send(fd_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

  private:
    milliseconds readLimit() const {
        const auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
        return std::clamp(left, milliseconds(0), readTimeout_);
    }

    bool ready(short events, milliseconds wait) const {
        pollfd p{fd_, events, 0};
        int n;
        do {
            n = ::poll(&p, 1, static_cast<int>(wait.count()));
        } while (n < 0 && errno == EINTR);
        return n > 0;
    }

    void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        char host[NI_MAXHOST], service[NI_MAXSERV];
        if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            ::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, service,
                          sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            return;
        ip = host;
        port = std::atoi(service);
    }

    int fd_;
    milliseconds readTimeout_, writeTimeout_;
    Clock::time_point deadline_ = Clock::now();
    bool expired_ = false;
    char buffer_[4096];
    std::size_t pos_ = 0, len_ = 0;
};

milliseconds span(time_t sec, time_t usec) {
    return milliseconds(sec * 1000 + usec / 1000);
}

}  // namespace

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    DeadlineStream stream(sock, span(read_timeout_sec_, read_timeout_usec_),
                          span(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        const auto waitBegan = Clock::now();
        stream.setDeadline(waitBegan + requestTimeout_);
        // The next request's first byte, for the keep-alive time at most; a stop of the server
        // is seen within a slice.
        const auto idleEnd = waitBegan + std::chrono::seconds(keep_alive_timeout_sec_);
        bool arrived = stream.buffered();
        while (!arrived && svr_sock_ != INVALID_SOCKET && Clock::now() < idleEnd) {
            pollfd p{sock, POLLIN, 0};
            arrived = ::poll(&p, 1, 100) > 0;
        }
        if (!arrived || svr_sock_ == INVALID_SOCKET) break;
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed || stream.expired()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace cl::webserver
