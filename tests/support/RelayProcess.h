// The relay as a program of its own (cloakline-cli relay) on a loopback port it picks, forwarding
// to an upstream proxy: a real peer for tests of what sits around the relay.
#pragma once

#include <string>

#include "tests/support/Process.h"

namespace cl::test {

class RelayProcess {
  public:
    // upstream: "host:port"; logDir: where relay.out and relay.err go ("" = nowhere).
    explicit RelayProcess(const std::string& upstream, const std::string& logDir = "");
    ~RelayProcess();
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;
    bool running() const { return ok_; }
    int port() const { return port_; }
    pid_t pid() const { return proc_.pid(); }
    Process& process() { return proc_; }

  private:
    std::string portDir_;
    int port_ = 0;
    bool ok_ = false;
    Process proc_;
};

}  // namespace cl::test
