// The proxy tester as the Home page's list models use it, without a window: the test of one
// proxy runs at once and is waited for, the re-test of the tested list runs on its own
// thread. The desktop program puts its test window in front of the same tasks.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "proxylist/HomeServices.h"
#include "proxylist/TestedList.h"
#include "tester/RetestTask.h"
#include "tester/TestedListRetest.h"

namespace cl::tester {

class HeadlessProxyTester : public proxylist::ProxyTester {
  public:
    ~HeadlessProxyTester() override;  // stops a re-test that still runs

    // Runs the single test to its end; kDialogOk. FAIL, TMPResponseTime and
    // TMPDownloadSpeed hold its results.
    int runTestWindow(const std::string& proxy) override;
    // False while a previous re-test still runs.
    bool startRetestAll(proxylist::TestedList& list) override;
    // Waits for the re-test to end.
    void waitRetest();

  private:
    std::mutex mutex_;
    std::unique_ptr<TestedListRetest> access_;
    std::unique_ptr<RetestTask> retest_;
};

}  // namespace cl::tester
