/*
 * Starts a tinyproxy that logs connections into workDir, then a relay in front of its address.
 */
#include "tests/support/RelayChain.h"

#include "platform/base/AtomicFile.h"

namespace cl::test {

// Members initialize in declaration order, so logFile_ and upstream_ exist before relay_ reads
// upstream_.address().
RelayChain::RelayChain(const std::string& workDir)
    : logFile_(workDir + "/tinyproxy-connections.log"),
      upstream_(workDir + "/tinyproxy", "LogLevel Connect\nLogFile \"" + logFile_ + "\""),
      relay_(upstream_.address(), workDir) {}

std::string RelayChain::upstreamLog() const {
    return platform::readFile(logFile_).value_or("");
}

}  // namespace cl::test
