// A stand-in for a browser: a copy of sleep under the browser's executable name, started as a
// child of the test. Creating one also narrows every process snapshot of this test (and of the
// programs it starts) to the test's own descendants (CLOAKLINE_PROCESS_SCOPE), so no real
// browser and no other test's dummy is ever seen or ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/Process.h"

namespace cl::test {

// Sets CLOAKLINE_PROCESS_SCOPE to this process (done by every DummyProcess too).
void scopeProcessesToThisTest();

class DummyProcess {
  public:
    // dir: a folder of the test; exeName: e.g. "firefox-esr". Runs until ended or destroyed.
    DummyProcess(const std::string& dir, const std::string& exeName);
    bool started() const { return proc_.started(); }
    pid_t pid() const { return pid_; }
    // True once the process has ended (it is reaped then); waits up to timeout for that.
    bool ended(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    // True when it ended by SIGKILL (waits up to timeout).
    bool killed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    Process proc_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace cl::test
