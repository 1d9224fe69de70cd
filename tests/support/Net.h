// Loopback helpers for tests: free ports, waiting for a listener, tiny blocking clients.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace cl::test {

// A TCP port on 127.0.0.1 that was free a moment ago (bind to port 0, read it, close).
int freePort();
// A socket listening on 127.0.0.1 at a free port (stored in port); -1 on failure.
int listenLoopback(int backlog, int& port);
// True once something accepts connections on 127.0.0.1:port, false after the time-out.
bool waitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same at another address of the test's own (a dotted IPv4 address).
bool waitForPort(const std::string& address, int port,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
// A blocking TCP socket connected to 127.0.0.1:port; empty when nothing accepts there.
platform::UniqueFd connectLoopback(int port);
// Connects to 127.0.0.1:port, sends request, reads until the peer closes (or timeout).
std::optional<std::string> exchange(int port, const std::string& request,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Reads one HTTP request from fd into got: the head, then Content-Length bytes of body. True
// when it is whole; false when the peer closes, stays silent for wait, or stop is set.
bool readHttpRequest(int fd, std::string& got,
                     std::chrono::milliseconds wait = std::chrono::seconds(5),
                     const std::atomic<bool>* stop = nullptr);

// A listening socket of the test on 127.0.0.1 at a free port, closed with the object. It
// accepts in the kernel only and never reads or answers.
class Listener {
  public:
    explicit Listener(int backlog = 16);
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Connects clients until one is left hanging, so a further connect is never answered
    // (the peer that swallows SYNs); true when the accept queue is full.
    bool fill();

  private:
    platform::UniqueFd fd_;
    int port_ = 0;
    std::vector<platform::UniqueFd> clients_;
};

}  // namespace cl::test
