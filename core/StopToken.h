// The stop signal of one background task. Stopping must take effect at once even while a
// step blocks: a blocking socket wait, and a request of the HTTP layer (given wakeFd() by
// Session::setStopFd), also poll wakeFd(); work that has no descriptor to poll, such as a
// second token to stop along, registers an abort hook for as long as it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>

#include "platform/base/UniqueFd.h"

namespace cl::core {

class StopToken {
  public:
    StopToken();
    ~StopToken();
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    // Sets the flag, wakes every wait on wakeFd() and runs the registered aborts.
    void requestStop();
    // Clears the flag for a new run; only while no thread uses the token.
    void reset();
    // Readable once a stop was requested (an eventfd).
    int wakeFd() const { return wakeFd_.get(); }
    // Sleeps for d, or less when a stop comes; true when the full time passed.
    bool sleepFor(std::chrono::milliseconds d) const;

    // Keeps an abort registered while it lives. Its destructor waits for a running abort, so
    // once the Hook is gone the handle it names may be freed.
    class Hook {
      public:
        Hook() = default;
        Hook(Hook&& o) noexcept;
        Hook& operator=(Hook&& o) noexcept;
        Hook(const Hook&) = delete;
        Hook& operator=(const Hook&) = delete;
        ~Hook();

      private:
        friend class StopToken;
        using List = std::list<std::function<void()>>;
        Hook(const StopToken* t, List::iterator it) : token_(t), it_(it) {}
        void release();
        const StopToken* token_ = nullptr;
        List::iterator it_;
    };
    // Registers abort; when a stop was already requested it runs at once.
    [[nodiscard]] Hook onStop(std::function<void()> abort) const;

  private:
    std::atomic<bool> stopped_{false};
    platform::UniqueFd wakeFd_;
    mutable std::mutex mutex_;  // guards hooks_ and runs the aborts
    mutable Hook::List hooks_;
};

}  // namespace cl::core
