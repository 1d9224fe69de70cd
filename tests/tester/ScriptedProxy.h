// A stand-in proxy on a free loopback port that answers every request with one canned
// answer, itself, never forwarding it; or (kCarries) with the speed page for the token the
// request asks with, as a proxy that carries it would. With a gate it holds each request until the
// test opens the gate, so a test can act while a proxy test waits for its answer.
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

#include "core/MakerServer.h"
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

    // The answer of a stand-in that carries the speed page.
    static constexpr const char* kCarries = "";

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
    // The speed page for the token in the request line ("...?t=TOKEN HTTP/1.1").
    static std::string carried(const std::string& request) {
        const std::string key = std::string("?") + core::maker::kTokenKey + "=";
        const auto at = request.find(key);
        const auto end = request.find(' ', at == std::string::npos ? 0 : at);
        if (at == std::string::npos || end == std::string::npos) return answer(404, "");
        const std::string token = request.substr(at + key.size(), end - at - key.size());
        return answer(200, core::maker::speedTokenLine(token) +
                               core::maker::speedFiller(core::maker::kSpeedBytes));
    }

    void loop() {
        while (!stop_) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const platform::UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c) continue;
            std::string got;
            if (readHttpRequest(c.get(), got)) {
                std::unique_lock lock(mutex_);
                ++requests_;
                held_ = !gateOpen_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return gateOpen_; });
                held_ = false;
                lock.unlock();
                const std::string a = answer_.empty() ? carried(got) : answer_;
                (void)!::send(c.get(), a.data(), a.size(), MSG_NOSIGNAL);
            }
        }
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
