#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/support/QtApp.h"
#include "tests/support/QtWait.h"
#include "ui/qt/BackgroundJob.h"

namespace {

using cl::ui::BackgroundJob;

TEST(BackgroundJobTest, WorkRunsOffTheWindowThreadAndItsFollowUpOnIt) {
    cl::test::qtApp();
    QObject receiver;
    BackgroundJob job(&receiver);
    std::thread::id workThread;
    QThread* followUpThread = nullptr;
    bool followedUp = false;
    job.run([&] { workThread = std::this_thread::get_id(); },
            [&] {
                followUpThread = QThread::currentThread();
                followedUp = true;
            });
    EXPECT_TRUE(job.running());
    ASSERT_TRUE(cl::test::waitFor([&] { return followedUp; }));
    EXPECT_FALSE(job.running());
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(followUpThread, receiver.thread());
}

TEST(BackgroundJobTest, ASecondRunBeforeTheFirstFollowUpKeepsBothFollowUpsAndStaysRunning) {
    cl::test::qtApp();
    QObject receiver;
    BackgroundJob job(&receiver);
    std::atomic<bool> release{false};
    int followUps = 0;
    job.run([] {}, [&] { ++followUps; });
    job.run(
        [&] {
            while (!release)
                std::this_thread::yield();
        },
        [&] { ++followUps; });
    // The first follow-up must neither wait for the second job nor call it done.
    ASSERT_TRUE(cl::test::waitFor([&] { return followUps == 1; }));
    EXPECT_TRUE(job.running());
    release = true;
    ASSERT_TRUE(cl::test::waitFor([&] { return followUps == 2; }));
    EXPECT_FALSE(job.running());
}

TEST(BackgroundJobTest, AFollowUpStillQueuedWhenTheJobEndsIsDropped) {
    cl::test::qtApp();
    QObject receiver;
    bool followedUp = false;
    {
        BackgroundJob job(&receiver);
        job.run([] {}, [&] { followedUp = true; });
        job.wait();  // the follow-up is queued now, not run: no event loop turned
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(followedUp);
}

}  // namespace
