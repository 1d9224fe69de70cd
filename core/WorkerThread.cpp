/*
 * Runs each task on its own thread: body calls OnStart, Run and OnEnd, stores Run's code before
 * clearing running_, and marks the thread so that onTaskThread can recognise it.
 */
#include "core/WorkerThread.h"

namespace cl::core {
namespace {
// The task whose body runs on this thread.
thread_local const WorkerThread* tTask = nullptr;
}  // namespace

WorkerThread::~WorkerThread() {
    Stop();
}

bool WorkerThread::Start(int param) {
    // A thread whose body has ended but that was never joined also refuses a restart.
    if (thread_.joinable()) return false;
    stop_.reset();
    exitCode_.store(-1, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&WorkerThread::body, this, param);
    return true;
}

void WorkerThread::body(int param) {
    tTask = this;
    OnStart();
    const int code = Run(param);
    OnEnd();
    exitCode_.store(code, std::memory_order_release);
    running_.store(false, std::memory_order_release);
}

void WorkerThread::Stop() {
    stop_.requestStop();
    if (!thread_.joinable()) return;
    // Joining one's own thread would throw, so from the task only the stop request stands.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    thread_.join();
}

bool WorkerThread::onTaskThread() const {
    return tTask == this;
}

void WorkerThread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace cl::core
