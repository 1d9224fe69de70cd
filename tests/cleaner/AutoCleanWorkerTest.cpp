// The automatic-cleaning worker: cleans at start when AutoClean is on, takes a changed
// interval after the current wait, ends at once when stopped. A manual clock stands in for
// time, so nothing here sleeps for minutes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "cleaner/AutoCleanWorker.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/registry/Registry.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempPrefix.h"

namespace {

using namespace std::chrono_literals;
namespace settings = cl::core::settings;
using cl::cleaner::AutoCleanWorker;

// A manual clock that notes each wait asked of it; time moves only on release().
class SteppedClock : public cl::core::Clock {
  public:
    time_point now() const override { return manual_.now(); }
    bool sleepFor(std::chrono::milliseconds d, const cl::core::StopToken* stop) override {
        {
            std::lock_guard lock(m_);
            waits_.push_back(d);
            cv_.notify_all();
        }
        return manual_.sleepFor(d, stop);
    }
    // Moves the time past the wait that runs.
    void release() {
        std::chrono::milliseconds last;
        {
            std::lock_guard lock(m_);
            last = waits_.back();
        }
        manual_.advance(last);
    }
    // The waits asked for once the worker sleeps in its n-th.
    std::vector<std::chrono::milliseconds> awaitWaits(std::size_t n) {
        {
            std::unique_lock lock(m_);
            if (!cv_.wait_for(lock, 20s, [&] { return waits_.size() >= n; })) return waits_;
        }
        manual_.waitForSleepers(1);
        std::lock_guard lock(m_);
        return waits_;
    }

  private:
    cl::test::ManualClock manual_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::chrono::milliseconds> waits_;
};

class AutoCleanWorkerTest : public cl::test::PrefixTest {
  protected:
    AutoCleanWorker::CleanFn counting() {
        return [this](const cl::core::StopToken&) { ++cleans_; };
    }
    std::atomic<int> cleans_{0};
};

TEST_F(AutoCleanWorkerTest, CleansAtStartAndFollowsAChangedIntervalAfterTheWait) {
    cl::core::RegDwordValue(settings::kAutoClean).Set(1);
    cl::core::RegStringValue(settings::kSleep).Set("2");
    SteppedClock clock;
    AutoCleanWorker worker(clock, counting());
    worker.start();

    auto waits = clock.awaitWaits(1);
    EXPECT_EQ(cleans_, 1);  // before the first wait
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], 2min);

    // Changed while waiting: the current wait keeps its length, the next one follows.
    cl::core::RegStringValue(settings::kSleep).Set("3");
    cl::core::RegDwordValue(settings::kAutoClean).Set(0);
    EXPECT_EQ(cleans_, 1);
    clock.release();
    waits = clock.awaitWaits(2);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[1], 3min);
    EXPECT_EQ(cleans_, 1);  // AutoClean was off at the second round

    cl::core::RegDwordValue(settings::kAutoClean).Set(1);
    clock.release();
    clock.awaitWaits(3);
    EXPECT_EQ(cleans_, 2);
    worker.stop();
    EXPECT_FALSE(worker.running());
}

TEST_F(AutoCleanWorkerTest, WithAutoCleanOffItOnlyWaits) {
    SteppedClock clock;
    AutoCleanWorker worker(clock, counting());
    worker.start();
    EXPECT_EQ(clock.awaitWaits(1).size(), 1u);
    EXPECT_EQ(cleans_, 0);
}

TEST(AutoCleanWaitTest, MissingZeroOrNonNumberWaitsOneMinute) {
    struct Case {
        const char* sleep;
        std::chrono::milliseconds wait;
    } cases[] = {{"", 1min},  {"0", 1min},  {"abc", 1min},       {"-3", 1min},
                 {"5", 5min}, {" 7", 7min}, {"31999", 31999min}, {"4294967295", 4294967295min}};
    for (const auto& c : cases)
        EXPECT_EQ(cl::cleaner::autoCleanWait(c.sleep), c.wait) << c.sleep;
}

TEST_F(AutoCleanWorkerTest, StopEndsALongWaitAtOnce) {
    cl::core::RegDwordValue(settings::kAutoClean).Set(1);
    cl::core::RegStringValue(settings::kSleep).Set("4294967295");  // beyond the clock's count
    std::promise<void> cleaned;
    AutoCleanWorker worker(cl::core::Clock::system(),
                           [&](const cl::core::StopToken&) { cleaned.set_value(); });
    worker.start();
    ASSERT_EQ(cleaned.get_future().wait_for(20s), std::future_status::ready);
    const auto t0 = std::chrono::steady_clock::now();
    worker.stop();
    // Far below the minutes it was waiting for.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_FALSE(worker.running());
}

TEST_F(AutoCleanWorkerTest, StopReachesACleanInProgress) {
    cl::core::RegDwordValue(settings::kAutoClean).Set(1);
    std::promise<void> entered;
    AutoCleanWorker worker(cl::core::Clock::system(), [&](const cl::core::StopToken& stop) {
        entered.set_value();
        while (!stop.stopped())
            std::this_thread::sleep_for(1ms);
    });
    worker.start();
    ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready);
    worker.stop();
    EXPECT_FALSE(worker.running());
}

TEST_F(AutoCleanWorkerTest, RealTasksRunAtStart) {
    using cl::platform::Hive;
    using cl::platform::Registry;
    const char* typed = "Software\\Microsoft\\Internet Explorer\\TypedURLs";
    Registry::setValue(Hive::CurrentUser, typed, "url1", cl::platform::kRegSz,
                       std::string("a\0", 2));
    cl::core::RegDwordValue(settings::kIClean2).Set(1);
    cl::core::RegDwordValue(settings::kAutoClean).Set(1);
    SteppedClock clock;
    AutoCleanWorker worker(clock);
    worker.start();
    clock.awaitWaits(1);
    EXPECT_FALSE(Registry::keyExists(Hive::CurrentUser, typed));
}

TEST_F(AutoCleanWorkerTest, StopWithoutStartAndTwiceIsHarmless) {
    AutoCleanWorker worker;
    worker.stop();
    worker.stop();
    worker.start();  // a stopped worker does not start again
    EXPECT_FALSE(worker.running());
}

}  // namespace
