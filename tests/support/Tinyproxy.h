// A real tinyproxy on a free loopback port, as the upstream proxy of tests and benchmarks. It
// runs as the test's own user (no User directive): a switch of user would clear the signal
// that ties it to the test's life.
#pragma once

#include <string>

#include "tests/support/Process.h"

namespace cl::test {

class Tinyproxy {
  public:
    // extraConfig: more tinyproxy directives (one per line), e.g. "XTinyproxy Yes". listen:
    // the address it takes connections on, and from (a test's namespace may hold others).
    explicit Tinyproxy(const std::string& workDir, const std::string& extraConfig = "",
                       const std::string& listen = "127.0.0.1");
    bool running() const { return ok_; }
    int port() const { return port_; }
    std::string address() const { return listen_ + ":" + std::to_string(port_); }
    void stop() { proc_.stop(); }
    pid_t pid() const { return proc_.pid(); }

  private:
    std::string listen_;
    int port_ = 0;
    bool ok_ = false;
    Process proc_;
};

}  // namespace cl::test
