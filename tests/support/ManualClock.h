// A Clock that moves only when the test says so. sleepFor blocks until advance() has moved
// the time past the sleeper's deadline (or its stop is requested), so a test drives timers
// step by step and never waits for real time.
#pragma once

#include <condition_variable>
#include <mutex>

#include "core/Clock.h"
#include "core/StopToken.h"

namespace cl::test {

class ManualClock final : public core::Clock {
  public:
    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool sleepFor(std::chrono::milliseconds d, const core::StopToken* stop = nullptr) override {
        std::unique_lock lock(mutex_);
        const time_point end = now_ + d;
        ++sleepers_;
        changed_.notify_all();
        bool full = true;
        while (now_ < end) {
            if (stop && stop->stopped()) {
                full = false;
                break;
            }
            // A stop raised elsewhere does not notify this condition: look again shortly.
            changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
        --sleepers_;
        changed_.notify_all();
        return full;
    }
    void advance(std::chrono::milliseconds d) {
        std::lock_guard lock(mutex_);
        now_ += d;
        changed_.notify_all();
    }
    // Blocks until at least n threads sleep on this clock (so an advance reaches them).
    void waitForSleepers(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return sleepers_ >= n; });
    }
    int sleepers() const {
        std::lock_guard lock(mutex_);
        return sleepers_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_{};
    int sleepers_ = 0;
};

}  // namespace cl::test
