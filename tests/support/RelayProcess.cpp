#include "tests/support/RelayProcess.h"

#include "tests/support/Net.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {

RelayProcess::RelayProcess(const std::string& upstream, const std::string& logDir) {
    port_ = freePort();
    proc_ = Process({programPath("cloakline-cli"), "relay", "--port", std::to_string(port_),
                     "--upstream", upstream},
                    logDir.empty() ? "" : logDir + "/relay.out",
                    logDir.empty() ? "" : logDir + "/relay.err");
    ok_ = proc_.started() && waitForPort(port_);
}

}  // namespace cl::test
