// The chain browser tests load pages through: the relay (cloakline-cli relay) in front of a
// real tinyproxy that logs every connection and request line, both on free loopback ports.
#pragma once

#include <string>

#include "tests/support/RelayProcess.h"
#include "tests/support/Tinyproxy.h"

namespace cl::test {

class RelayChain {
  public:
    // workDir: the folder of the test for the proxies' files and logs.
    explicit RelayChain(const std::string& workDir);
    bool running() const { return upstream_.running() && relay_.running(); }
    int relayPort() const { return relay_.port(); }
    // What tinyproxy logged so far ("CONNECT host:port" for each tunnel).
    std::string upstreamLog() const;

  private:
    std::string logFile_;
    Tinyproxy upstream_;
    RelayProcess relay_;
};

}  // namespace cl::test
