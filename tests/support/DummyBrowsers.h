// A test's set of dummy browsers (DummyProcess each), addressed by the order they started in.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/DummyProcess.h"

namespace cl::test {

class DummyBrowsers {
  public:
    explicit DummyBrowsers(const std::string& dir) : dir_(dir + "/dummy-bin") {
        scopeProcessesToThisTest();
    }
    ~DummyBrowsers() { ::unsetenv("CLOAKLINE_PROCESS_SCOPE"); }

    // Starts a process whose executable is named exeName (e.g. "firefox-esr"); its index.
    std::size_t start(const std::string& exeName) {
        procs_.push_back(std::make_unique<DummyProcess>(dir_, exeName));
        return procs_.size() - 1;
    }
    // True when the process has ended (it is reaped then); waits a moment for a kill to land.
    bool ended(std::size_t i) { return procs_[i]->ended(std::chrono::milliseconds(1000)); }
    // True when the process still runs a moment later.
    bool running(std::size_t i) { return !procs_[i]->ended(std::chrono::milliseconds(100)); }

  private:
    std::string dir_;
    std::vector<std::unique_ptr<DummyProcess>> procs_;
};

}  // namespace cl::test
