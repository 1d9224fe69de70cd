// The automatic-cleaning worker: cleans at start when AutoClean is on, takes a changed
// interval after the current wait, ends at once when stopped. A stepped wait stands in for
// the clock, so nothing here sleeps for minutes.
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
#include "tests/support/TempPrefix.h"

namespace {

using namespace std::chrono_literals;
namespace settings = cl::core::settings;
using cl::cleaner::AutoCleanWorker;

// Records each wait and holds it until the test releases it.
class SteppedWaiter : public cl::cleaner::Waiter {
  public:
    bool waitFor(std::chrono::milliseconds d) override {
        std::unique_lock lock(m_);
        waits_.push_back(d);
        cv_.notify_all();
        cv_.wait(lock, [&] { return interrupted_ || released_ > 0; });
        if (interrupted_) return false;
        --released_;
        return true;
    }
    void interrupt() override {
        std::lock_guard lock(m_);
        interrupted_ = true;
        cv_.notify_all();
    }
    void release() {
        std::lock_guard lock(m_);
        ++released_;
        cv_.notify_all();
    }
    // The waits asked for once the worker has begun its n-th wait.
    std::vector<std::chrono::milliseconds> awaitWaits(std::size_t n) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, 20s, [&] { return waits_.size() >= n; });
        return waits_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::chrono::milliseconds> waits_;
    int released_ = 0;
    bool interrupted_ = false;
};

class AutoCleanWorkerTest : public cl::test::PrefixTest {
  protected:
    AutoCleanWorker::CleanFn counting() {
        return [this](const std::atomic<bool>&) { ++cleans_; };
    }
    std::atomic<int> cleans_{0};
};

TEST_F(AutoCleanWorkerTest, CleansAtStartAndFollowsAChangedIntervalAfterTheWait) {
    cl::core::RegDwordValue(settings::kAutoClean).Set(1);
    cl::core::RegStringValue(settings::kSleep).Set("2");
    auto waiter = std::make_unique<SteppedWaiter>();
    SteppedWaiter* w = waiter.get();
    AutoCleanWorker worker(std::move(waiter), counting());
    worker.start();

    auto waits = w->awaitWaits(1);
    EXPECT_EQ(cleans_, 1);  // before the first wait
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], 2min);

    // Changed while waiting: the current wait keeps its length, the next one follows.
    cl::core::RegStringValue(settings::kSleep).Set("3");
    cl::core::RegDwordValue(settings::kAutoClean).Set(0);
    EXPECT_EQ(cleans_, 1);
    w->release();
    waits = w->awaitWaits(2);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[1], 3min);
    EXPECT_EQ(cleans_, 1);  // AutoClean was off at the second round

    cl::core::RegDwordValue(settings::kAutoClean).Set(1);
    w->release();
    w->awaitWaits(3);
    EXPECT_EQ(cleans_, 2);
    worker.stop();
    EXPECT_FALSE(worker.running());
}

TEST_F(AutoCleanWorkerTest, WithAutoCleanOffItOnlyWaits) {
    auto waiter = std::make_unique<SteppedWaiter>();
    SteppedWaiter* w = waiter.get();
    AutoCleanWorker worker(std::move(waiter), counting());
    worker.start();
    EXPECT_EQ(w->awaitWaits(1).size(), 1u);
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
    AutoCleanWorker worker(nullptr, [&](const std::atomic<bool>&) { cleaned.set_value(); });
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
    AutoCleanWorker worker(nullptr, [&](const std::atomic<bool>& stop) {
        entered.set_value();
        while (!stop)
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
    auto waiter = std::make_unique<SteppedWaiter>();
    SteppedWaiter* w = waiter.get();
    AutoCleanWorker worker(std::move(waiter));
    worker.start();
    w->awaitWaits(1);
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
