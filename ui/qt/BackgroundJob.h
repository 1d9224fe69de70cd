// Work that must not block the window's thread: run() starts it on a thread of its own, and
// its follow-up runs afterwards on the receiver's thread, where widgets may be touched. One
// job at a time; the destructor waits for a running one, and a follow-up still queued then is
// dropped. Keep the job the last member of its owner, so it ends before what the work uses.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace cl::ui {

class BackgroundJob {
  public:
    explicit BackgroundJob(QObject* receiver);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Called on the receiver's thread. Waits for the previous job, then starts work; then (if
    // any) follows on the receiver's thread once work returned.
    void run(std::function<void()> work, std::function<void()> then = {});
    // From run() until the follow-up has run.
    bool running() const { return running_.load(); }
    // Waits for the thread; its follow-up, if still queued, runs as usual.
    void wait();

  private:
    QObject* receiver_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::atomic<bool> running_{false};
    unsigned started_ = 0;  // jobs started; touched on the receiver's thread only
    std::thread thread_;
};

}  // namespace cl::ui
