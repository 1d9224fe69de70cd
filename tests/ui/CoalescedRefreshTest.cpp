// Changes reported from another thread: a burst costs one refresh on the receiver's thread,
// a change after it queues the next one, and nothing runs once the owner ended it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <thread>
#include <vector>

#include "tests/support/QtApp.h"
#include "tests/support/QtWait.h"
#include "ui/qt/AliveGuard.h"
#include "ui/qt/CoalescedRefresh.h"

namespace {

using cl::ui::CoalescedRefresh;

TEST(CoalescedRefreshTest, ABurstFromAWorkerIsOneRefreshOnTheReceiversThread) {
    cl::test::qtApp();
    QObject receiver;
    int refreshes = 0;
    QThread* refreshThread = nullptr;
    CoalescedRefresh changes(&receiver, [&] {
        ++refreshes;
        refreshThread = QThread::currentThread();
    });
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            changes.request();
    });
    worker.join();
    ASSERT_TRUE(cl::test::waitFor([&] { return refreshes > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(refreshThread, receiver.thread());

    changes.request();  // after the refresh: the next change is shown too
    ASSERT_TRUE(cl::test::waitFor([&] { return refreshes == 2; }));
}

TEST(CoalescedRefreshTest, NothingRunsOnceEnded) {
    cl::test::qtApp();
    QObject receiver;
    int refreshes = 0;
    CoalescedRefresh changes(&receiver, [&] { ++refreshes; });
    changes.request();  // queued, not run: no event loop turned
    changes.end();
    changes.request();
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 0);
}

TEST(AliveGuardTest, APostRunsOnTheReceiversThreadUntilTheGuardEnds) {
    cl::test::qtApp();
    QObject receiver;
    cl::ui::AliveGuard guard;
    std::vector<int> ran;
    std::thread([&] { guard.post(&receiver, [&] { ran.push_back(1); }); }).join();
    guard.post(&receiver, [&] { ran.push_back(2); });
    QCoreApplication::processEvents();
    guard.post(&receiver, [&] { ran.push_back(3); });
    guard.end();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(guard.alive());
}

}  // namespace
