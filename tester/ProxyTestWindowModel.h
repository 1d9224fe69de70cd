// The test window of one proxy without its widgets: the label, the two-column list of
// steps ("Task Description", "Response"), the progress bar, the status line and the Start
// button's state. Start runs a SingleTestTask; Stop stops it at once. The task's writes go
// through the window with the task's token, so a stopped task changes nothing more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/StopToken.h"

namespace cl::tester {

class SingleTestTask;

struct TestWindowRow {
    std::string task;
    std::string response;
    bool operator==(const TestWindowRow&) const = default;
};

class ProxyTestWindowModel {
  public:
    static constexpr int kTaskColumnWidth = 205;
    static constexpr int kResponseColumnWidth = 165;

    // changed: called after every change, from the task's thread too.
    explicit ProxyTestWindowModel(std::string proxy, std::function<void()> changed = {});
    ~ProxyTestWindowModel();

    std::string label() const;  // "Proxy details: %s"
    const std::string& proxy() const { return proxy_; }

    void Start();
    void Stop();
    // The window closes: a test that has not ended is stopped and is no pass, so FAIL is left
    // at 1 and the caller never takes the results of an earlier test for this one. An ended
    // test keeps what it wrote.
    void Abandon();
    // Waits for the running test to end; false on time-out.
    bool WaitDone(std::chrono::milliseconds timeout);
    bool running() const;
    // 1 passed, -1 failed, 0 while none has ended.
    int result() const;

    std::vector<TestWindowRow> rows() const;
    int progress() const;
    std::string status() const;
    bool startEnabled() const;

    // The task's writes; dropped once its token is stopped.
    void appendRow(const core::StopToken& t, std::string task, std::string response = {});
    void setResponse(const core::StopToken& t, std::size_t row, std::string response);
    void clearRows(const core::StopToken& t);
    void setProgress(const core::StopToken& t, int value);
    void setStatus(const core::StopToken& t, std::string text);
    void finish(const core::StopToken& t, int result);  // enables Start, records the result

  private:
    template <class F>
    void write(const core::StopToken& t, F f);

    std::string proxy_;
    std::function<void()> changed_;
    mutable std::mutex mutex_;
    std::condition_variable doneCv_;
    std::vector<TestWindowRow> rows_;
    int progress_ = 0;
    std::string status_;
    bool startEnabled_ = true;
    bool running_ = false;
    int result_ = 0;
    std::unique_ptr<SingleTestTask> task_;
};

}  // namespace cl::tester
