// A stand-in proxy on a free loopback port that answers every request with one canned
// answer, itself, never forwarding it. With a gate it holds each request until the test
// opens the gate, so a test can act while a proxy test waits for its answer.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/UniqueFd.h"
#include "tests/support/Net.h"

namespace cl::test {

class ScriptedProxy {
  public:
    explicit ScriptedProxy(std::string answer, bool gated = false)
        : answer_(std::move(answer)), gateOpen_(!gated) {
        fd_ = platform::UniqueFd(listenLoopback(16, port_));
        if (fd_) thread_ = std::thread([this] { loop(); });
    }
    ~ScriptedProxy() {
        open();
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    static std::string answer(int status, const std::string& body) {
        return "HTTP/1.1 " + std::to_string(status) +
               " Scripted\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Requests that arrived (whole heads), answered or held.
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until a request is held at the closed gate.
    bool waitHeld(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return held_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        gateOpen_ = true;
        changed_.notify_all();
    }

  private:
    void loop() {
        while (!stop_) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const platform::UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c) continue;
            if (readRequest(c.get())) {
                std::unique_lock lock(mutex_);
                ++requests_;
                held_ = !gateOpen_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return gateOpen_; });
                held_ = false;
                lock.unlock();
                (void)!::send(c.get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
            }
        }
    }
    // A head and its body (Content-Length); false when the peer only connected.
    static bool readRequest(int c) {
        std::string got;
        return readHttpRequest(c, got);
    }

    std::string answer_;
    platform::UniqueFd fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool gateOpen_;
    bool held_ = false;
    int requests_ = 0;
    std::thread thread_;
};

}  // namespace cl::test
