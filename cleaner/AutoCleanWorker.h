// Automatic cleaning: a thread that lives as long as the program. Each round it reads
// AutoClean afresh and runs the cleaning tasks when it is on, then reads Sleep afresh and
// waits that many minutes. So the first cleaning happens at start, and a changed interval
// takes effect after the current wait. stop() ends the thread at once, also mid-wait.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/Clock.h"
#include "core/WorkerThread.h"

namespace cl::cleaner {

// The wait between rounds for a Sleep text: its minutes, or one minute when the text is
// absent, 0 or not a number (so the worker never loops without a pause).
std::chrono::milliseconds autoCleanWait(const std::string& sleepText);

class AutoCleanWorker : private core::WorkerThread {
  public:
    using CleanFn = std::function<void(const core::StopToken& stop)>;

    // Defaults: RunCleaningTasks stopping between steps on stop(). The waits go through clock.
    explicit AutoCleanWorker(core::Clock& clock = core::Clock::system(), CleanFn clean = nullptr);
    ~AutoCleanWorker() override;  // stops
    AutoCleanWorker(const AutoCleanWorker&) = delete;
    AutoCleanWorker& operator=(const AutoCleanWorker&) = delete;

    void start();  // once; later calls and calls after stop() do nothing
    // Ends the thread: interrupts the wait and a running clean, then joins.
    void stop();
    using core::WorkerThread::running;

  private:
    int Run(int) override;

    core::Clock& clock_;
    CleanFn clean_;
    bool stopped_ = false;  // stop() came: no start afterwards
};

}  // namespace cl::cleaner
