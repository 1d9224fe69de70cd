// A TCP connect that can be timed, bounded and interrupted: the proxy test's response time
// and the rotation's availability probe.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <optional>

#include "platform/base/UniqueFd.h"

namespace cl::platform::net {

// A non-blocking IPv4 stream socket (close-on-exec), shut down before it is closed.
class TcpSocket {
  public:
    TcpSocket();
    ~TcpSocket() { close(); }
    TcpSocket(TcpSocket&&) = default;
    TcpSocket& operator=(TcpSocket&&) = default;
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void close();

  private:
    UniqueFd fd_;
};

// Connects sock to target, timing the connect alone: the milliseconds it took, or nullopt
// when refused, after timeout (none when negative), or once wakeFd (when >= 0) is readable.
std::optional<double> timedConnect(TcpSocket& sock, const sockaddr_in& target,
                                   std::chrono::milliseconds timeout, int wakeFd = -1);

}  // namespace cl::platform::net
