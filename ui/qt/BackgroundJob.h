// Work that must not block the window's thread: run() starts it on a thread of its own, and
// its follow-up runs afterwards on the receiver's thread, where widgets may be touched. One
// job at a time; each run gets the job's stop token afresh, and the destructor stops a running
// job and waits for it (a follow-up still queued then is dropped). Keep the job the last member
// of its owner, so it ends before what the work uses.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "core/StopToken.h"
#include "ui/qt/AliveGuard.h"

class QObject;

namespace cl::ui {

class BackgroundJob {
  public:
    explicit BackgroundJob(QObject* receiver);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Called on the receiver's thread. Waits for the previous job, then starts work; then (if
    // any) follows on the receiver's thread once work returned. work may watch the token
    // (stopToken()) that stop() and the destructor set.
    void run(std::function<void()> work, std::function<void()> then = {});
    void run(std::function<void(const core::StopToken& stop)> work,
             std::function<void()> then = {});
    // From run() until the follow-up has run.
    bool running() const { return running_.load(); }
    // Waits for the thread; its follow-up, if still queued, runs as usual.
    void wait();
    // Asks the running work to stop; it stays set until the next run().
    void requestStop() { stop_.requestStop(); }
    // requestStop(), then wait().
    void stop();
    const core::StopToken& stopToken() const { return stop_; }

  private:
    QObject* receiver_;
    AliveGuard guard_;
    core::StopToken stop_;
    std::atomic<bool> running_{false};
    unsigned started_ = 0;  // jobs started; touched on the receiver's thread only
    std::thread thread_;
};

}  // namespace cl::ui
