// Runs a test again inside private network and process namespaces that hold only loopback,
// for scenes with real browsers: nothing leaves 127.0.0.1, and whatever still runs when the
// test ends dies with its namespace.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace cl::test {

struct NamespaceRun {
    bool inside = false;   // this process is the run inside: do the test's work
    bool skipped = false;  // the namespaces (or a program) are missing here: skip
    std::string reason;    // why it was skipped
    RunResult result;      // outside: how the run inside ended (exit code 0 = passed)
};

// Outside (marker unset): checks the programs and the namespaces, runs this binary again
// with --gtest_filter=filter inside them (marker set) and returns its result. Inside: returns
// at once with inside set, proxy variables of the environment cleared.
NamespaceRun loopbackNamespace(const char* marker, const std::string& filter,
                               const std::vector<std::string>& programs,
                               std::chrono::seconds timeout);

}  // namespace cl::test
