/*
 * Serves a test HTTP peer: start() opens a loopback listener and runs loop() on its own thread,
 * and the destructor sets stop_ and joins that thread. loop() takes one connection at a time,
 * stores its request under mutex_ so requests() can copy the list from the test thread, then
 * either holds the socket open (silent) or sends one answer.
 */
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
    // An empty list gets one empty answer, so the index into answers_ in loop() never wraps below
    // zero.
    if (answers_.empty()) answers_.emplace_back();
    start();
}

void CaptureServer::start() {
    listenFd_.reset(listenLoopback(16, port_));
    thread_ = std::thread([this] { loop(); });
}

CaptureServer::~CaptureServer() {
    stop_ = true;
    // The join must finish before members such as listenFd_ and requests_ are destroyed.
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
        // The 50 ms poll timeout makes stop_ be checked about every 50 ms even when no client
        // connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        platform::UniqueFd conn(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) continue;
        const int fd = conn.get();
        std::string req;
        readHttpRequest(fd, req, std::chrono::milliseconds(2000), &stop_);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
        }
        if (silent_) {
            held.push_back(std::move(conn));
            continue;
        }
        // requests_ already holds this request, so with two answers the 1st, 2nd and 3rd requests
        // get answers_[0], [1] and [min(3,2)-1] = [1].
        const std::string& answer = answers_[std::min(requests().size(), answers_.size()) - 1];
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
    }
}

}  // namespace cl::test
