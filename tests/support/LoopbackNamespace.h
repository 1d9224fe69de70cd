// Private network, mount and process namespaces that hold only loopback, for tests that run
// programs making requests of their own (real browsers). The test binary runs itself again
// inside them, filtered to one suite: nothing leaves 127.0.0.1, and everything still running
// when the inner run ends dies with its namespace.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace cl::test {

// True in the inner run.
bool insideLoopbackNamespace();

struct NamespaceRun {
    std::string skipReason;  // not empty: the namespaces cannot be had here
    RunResult result;        // the inner run's
};

// Runs this test binary inside the namespaces with --gtest_filter=filter, after loopback is
// up and the shell command setup ran (it sees args as "$1", "$2", ...; "" for none).
NamespaceRun runInLoopbackNamespace(const std::string& filter, const std::string& setup,
                                    const std::vector<std::string>& args,
                                    std::chrono::seconds timeout);

// The proxy variables of the environment, which would send browsers elsewhere, are dropped.
void clearProxyEnvironment();

// True when the program is found on PATH.
bool onPath(const std::string& program);

}  // namespace cl::test
