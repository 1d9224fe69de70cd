#include "tests/support/CaptureServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/Net.h"

namespace cl::test {

CaptureServer::CaptureServer(std::string answer, bool silent)
    : answers_{std::move(answer)}, silent_(silent) {
    start();
}

CaptureServer::CaptureServer(std::vector<std::string> answers)
    : answers_(std::move(answers)), silent_(false) {
    if (answers_.empty()) answers_.emplace_back();
    start();
}

void CaptureServer::start() {
    listenFd_.reset(listenLoopback(16, port_));
    thread_ = std::thread([this] { loop(); });
}

CaptureServer::~CaptureServer() {
    stop_ = true;
    thread_.join();
}

std::vector<std::string> CaptureServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string CaptureServer::response(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void CaptureServer::loop() {
    std::vector<platform::UniqueFd> held;  // silent connections stay open until the end
    while (!stop_) {
        pollfd p{listenFd_.get(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        platform::UniqueFd conn(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) continue;
        const int fd = conn.get();
        std::string req;
        char buf[4096];
        // Head, then Content-Length bytes of body.
        for (;;) {
            const auto end = req.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t want = 0;
                const auto cl = req.find("Content-Length: ");
                if (cl != std::string::npos && cl < end) want = std::atoi(req.c_str() + cl + 16);
                if (req.size() >= end + 4 + want) break;
            }
            pollfd q{fd, POLLIN, 0};
            if (stop_ || ::poll(&q, 1, 2000) <= 0) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
        }
        if (silent_) {
            held.push_back(std::move(conn));
            continue;
        }
        const std::string& answer = answers_[std::min(requests().size(), answers_.size()) - 1];
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
    }
}

}  // namespace cl::test
