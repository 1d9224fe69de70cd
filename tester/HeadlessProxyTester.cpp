/*
 * Runs the proxy tester without a window. runTestWindow blocks until a ProxyTestWindowModel is
 * done. One RetestTask at a time re-tests the tested list through a TestedListRetest. mutex_
 * guards both pointers across start, wait and destruction.
 */
#include "tester/HeadlessProxyTester.h"

#include <chrono>

#include "tester/ProxyTestWindowModel.h"

namespace cl::tester {

HeadlessProxyTester::~HeadlessProxyTester() {
    std::lock_guard lock(mutex_);
    retest_.reset();
}

int HeadlessProxyTester::runTestWindow(const std::string& proxy) {
    ProxyTestWindowModel window(proxy);
    window.Start();
    // Polls once a second until the window model reports it is done.
    while (!window.WaitDone(std::chrono::seconds(1))) {
    }
    return proxylist::kDialogOk;
}

bool HeadlessProxyTester::startRetestAll(proxylist::TestedList& list) {
    std::lock_guard lock(mutex_);
    if (retest_ && retest_->running()) return false;
    retest_.reset();  // joins the one that ended
    access_ = std::make_unique<TestedListRetest>(list);
    // retest_ refers to *access_, so access_ is replaced only after the old retest_ is reset.
    retest_ = std::make_unique<RetestTask>(*access_);
    return retest_->Start();
}

void HeadlessProxyTester::waitRetest() {
    std::lock_guard lock(mutex_);
    if (retest_) retest_->Join();
}

}  // namespace cl::tester
