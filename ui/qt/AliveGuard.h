// What a worker thread posts to a window may arrive when the window has begun to go away: its
// destructor runs and its members are half gone, yet the QObject still takes events. The owner
// ends the guard first thing in its destructor; what was posted through it is dropped then.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class QObject;

namespace cl::ui {

class AliveGuard {
  public:
    AliveGuard() = default;
    ~AliveGuard() { end(); }
    AliveGuard(const AliveGuard&) = delete;
    AliveGuard& operator=(const AliveGuard&) = delete;

    // From now on nothing posted through the guard runs. Any thread.
    void end() { *alive_ = false; }
    bool alive() const { return *alive_; }
    // Queues f on receiver's thread; it is dropped when the guard has ended by then. Any thread.
    void post(QObject* receiver, std::function<void()> f) const;

  private:
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace cl::ui
