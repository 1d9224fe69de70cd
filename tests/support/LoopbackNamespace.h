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

// The same, with these names resolving to 127.0.0.1 inside: a hosts file written in folder is
// bound over /etc/hosts after setup ran (skipped when mount is not installed).
NamespaceRun runWithLocalNames(const std::string& filter, const std::vector<std::string>& names,
                               const std::string& folder, const std::string& setup,
                               std::chrono::seconds timeout);

// A setup for runInLoopbackNamespace that gives the namespace a non-loopback interface: a
// veth pair inside it, one end holding address/24 and the default route, the other end up
// without an address. The address plays the user's real one; its traffic stays inside.
inline constexpr const char* kTestRealAddress = "10.77.0.2";
std::string realAddressSetup(const std::string& address = kTestRealAddress);

// The proxy variables of the environment, which would send browsers elsewhere, are dropped.
void clearProxyEnvironment();

// True when the program is found on PATH.
bool onPath(const std::string& program);

}  // namespace cl::test
