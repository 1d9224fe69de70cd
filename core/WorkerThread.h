// The base of every background task: one thread per object, running OnStart, Run and OnEnd
// in that order. There is no safe way to kill a thread, so Stop is cooperative but
// immediate in effect: it raises the task's StopToken, which ends the blocking step that
// runs (socket waits and HTTP requests poll its wakeFd()), and waits for the thread. A task
// checks stopToken() between steps and writes nothing once stopped.
#pragma once

#include <atomic>
#include <thread>

#include "core/StopToken.h"

namespace cl::core {

class WorkerThread {
  public:
    WorkerThread() = default;
    // Stops a thread that still runs. Derived classes call Stop() in their own destructor,
    // since their members are gone by the time this one runs.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread with param for Run; the exit code reads -1 until Run returns.
    // False when a thread of this object is still there (Stop or Join it first).
    bool Start(int param = 0);
    // Requests the stop and waits for the thread. From the task's own thread it only requests.
    void Stop();
    // Waits for the thread to end by itself.
    void Join();
    // The thread was started and has not finished Run and OnEnd yet.
    bool running() const { return running_.load(std::memory_order_acquire); }
    int exitCode() const { return exitCode_.load(std::memory_order_acquire); }
    // Called on this task's own thread (from Run, OnStart, OnEnd or what they call).
    bool onTaskThread() const;
    StopToken& stopToken() { return stop_; }

  protected:
    // The task body: 1 on success, -1 when a single test fails.
    virtual int Run(int param) = 0;
    virtual void OnStart() {}
    virtual void OnEnd() {}

  private:
    void body(int param);

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<int> exitCode_{-1};
    StopToken stop_;
};

}  // namespace cl::core
