// Automatic cleaning: a thread that lives as long as the program. Each round it reads
// AutoClean afresh and runs the cleaning tasks when it is on, then reads Sleep afresh and
// waits that many minutes. So the first cleaning happens at start, and a changed interval
// takes effect after the current wait. stop() ends the thread at once, also mid-wait.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/StopToken.h"

namespace cl::cleaner {

// The worker's wait, behind an interface so tests can step it without sleeping.
class Waiter {
  public:
    virtual ~Waiter() = default;
    // Waits for d unless interrupted; false when interrupted (also when interrupt() came
    // before the wait began).
    virtual bool waitFor(std::chrono::milliseconds d) = 0;
    virtual void interrupt() = 0;
};

// The real wait: a stop token's, so an interrupt ends it at once.
class SteadyWaiter : public Waiter {
  public:
    bool waitFor(std::chrono::milliseconds d) override;
    void interrupt() override;

  private:
    core::StopToken stop_;
};

// The wait between rounds for a Sleep text: its minutes, or one minute when the text is
// absent, 0 or not a number (so the worker never loops without a pause).
std::chrono::milliseconds autoCleanWait(const std::string& sleepText);

class AutoCleanWorker {
  public:
    using CleanFn = std::function<void(const std::atomic<bool>& stop)>;

    // Defaults: the real wait, and RunCleaningTasks stopping between steps on stop().
    explicit AutoCleanWorker(std::unique_ptr<Waiter> waiter = nullptr, CleanFn clean = nullptr);
    ~AutoCleanWorker();  // stops
    AutoCleanWorker(const AutoCleanWorker&) = delete;
    AutoCleanWorker& operator=(const AutoCleanWorker&) = delete;

    void start();  // once; later calls do nothing
    // Ends the thread: interrupts the wait and a running clean, then joins.
    void stop();
    bool running() const { return thread_.joinable(); }

  private:
    void run();

    std::unique_ptr<Waiter> waiter_;
    CleanFn clean_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace cl::cleaner
