/*
 * Holds one proxy's test-window state behind a mutex and runs a SingleTestTask that fills it in.
 * Start clears both the earlier results in the settings and the window's state, then makes and
 * starts a new task. The task writes back through write, which checks its stop token. Stop and
 * finish clear running_ and wake WaitDone through the condition variable.
 */
#include "tester/ProxyTestWindowModel.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "proxylist/ProxyPasswords.h"
#include "tester/SingleTestTask.h"
#include "tester/StoreSetting.h"

namespace cl::tester {
namespace settings = core::settings;

ProxyTestWindowModel::ProxyTestWindowModel(std::string proxy, std::function<void()> changed)
    : proxy_(std::move(proxy)), changed_(std::move(changed)) {}

ProxyTestWindowModel::~ProxyTestWindowModel() {
    // The task is reset here in the body, so it ends while the mutex, rows and hook it writes
    // through still exist.
    task_.reset();
}

std::string ProxyTestWindowModel::label() const {
    return "Proxy details: " + proxylist::withoutPassword(proxy_);
}

void ProxyTestWindowModel::Start() {
    storeString(settings::kTMPDownloadSpeed, "");
    storeString(settings::kTMPProxy, "");
    storeDword(settings::kTMPNoHttps, 0);
    storeString(settings::kTMPResponseTime, "");
    task_.reset();  // a test that still runs is stopped first
    {
        std::lock_guard lock(mutex_);
        rows_.clear();
        startEnabled_ = false;
        running_ = true;
        result_ = 0;
    }
    // The hook runs after the lock is released, so a handler can call the getters without blocking
    // on the std::mutex.
    if (changed_) changed_();
    // The task is made only after running_ is set, so its finish cannot be overwritten by this
    // Start's own state reset.
    task_ = std::make_unique<SingleTestTask>(*this, proxy_);
    task_->Start();
}

void ProxyTestWindowModel::Stop() {
    if (task_) task_->Stop();
    {
        std::lock_guard lock(mutex_);
        startEnabled_ = true;
        running_ = false;
    }
    // WaitDone wakes here; its predicate reads running_ under the lock, so notifying outside the
    // lock loses no wake-up.
    doneCv_.notify_all();
    if (changed_) changed_();
}

void ProxyTestWindowModel::Abandon() {
    // Only a test still running counts as abandoned; an ended one keeps its result, and FAIL is
    // not written.
    if (!running()) return;
    Stop();
    core::RegDwordValue(settings::kFAIL).Store(1);
}

bool ProxyTestWindowModel::WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wake-ups; the call returns false only if running_ is still
    // true when the timeout ends.
    return doneCv_.wait_for(lock, timeout, [&] { return !running_; });
}

bool ProxyTestWindowModel::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}
int ProxyTestWindowModel::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}
std::vector<TestWindowRow> ProxyTestWindowModel::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}
int ProxyTestWindowModel::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}
std::string ProxyTestWindowModel::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}
bool ProxyTestWindowModel::startEnabled() const {
    std::lock_guard lock(mutex_);
    return startEnabled_;
}

template <class F>
void ProxyTestWindowModel::write(const core::StopToken& t, F f) {
    {
        std::lock_guard lock(mutex_);
        // A write that comes after the token is stopped returns here without a change, and the
        // hook is not called.
        if (t.stopped()) return;
        f();
    }
    if (changed_) changed_();
}

void ProxyTestWindowModel::appendRow(const core::StopToken& t, std::string task,
                                     std::string response) {
    write(t, [&] { rows_.push_back({std::move(task), std::move(response)}); });
}
void ProxyTestWindowModel::setResponse(const core::StopToken& t, std::size_t row,
                                       std::string response) {
    write(t, [&] {
        // A row index past the end is ignored, as after clearRows.
        if (row < rows_.size()) rows_[row].response = std::move(response);
    });
}
void ProxyTestWindowModel::clearRows(const core::StopToken& t) {
    write(t, [&] { rows_.clear(); });
}
void ProxyTestWindowModel::setProgress(const core::StopToken& t, int value) {
    write(t, [&] { progress_ = value; });
}
void ProxyTestWindowModel::setStatus(const core::StopToken& t, std::string text) {
    write(t, [&] { status_ = std::move(text); });
}
void ProxyTestWindowModel::finish(const core::StopToken& t, int result) {
    write(t, [&] {
        startEnabled_ = true;
        running_ = false;
        result_ = result;
    });
    doneCv_.notify_all();
}

}  // namespace cl::tester
