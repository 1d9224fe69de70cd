// Runs the built cloakline-cli with the given arguments on the test's prefix, to its end.
#pragma once

#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {

inline RunResult runCli(std::vector<std::string> args) {
    args.insert(args.begin(), programPath("cloakline-cli"));
    return run(args);
}

}  // namespace cl::test
