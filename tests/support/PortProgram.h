// A real server program of a test on a free loopback port it is told (microsocks, openssl
// s_server, ...): started again on another port when the first was taken meanwhile.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace cl::test {

class PortProgram {
  public:
    // argv: the command line for a port.
    explicit PortProgram(const std::function<std::vector<std::string>(int port)>& argv);
    bool running() const { return ok_; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int port_ = 0;
    bool ok_ = false;
    Process proc_;
};

// microsocks, the SOCKS5 server, on 127.0.0.1.
PortProgram microsocks();

}  // namespace cl::test
