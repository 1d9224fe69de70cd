/*
 * Checks that BackgroundJob runs work on a thread other than the test's and posts its follow-up
 * back to the receiver's thread, and that running() tracks the whole span. The tests wait on flags
 * with waitFor and cover these cases: two overlapping runs that keep both follow-ups, a follow-up
 * dropped when the job is destroyed before events are processed, and a destructor that stops work
 * still sleeping. A final case checks that a new run starts with the stop cleared.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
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
    // The follow-up only runs from the receiver's event queue, so the test waits for its flag
    // rather than checking right after run.
    ASSERT_TRUE(cl::test::waitFor([&] { return followedUp; }));
    EXPECT_FALSE(job.running());
    // The work ran off the test thread, while the follow-up ran on the thread the receiver lives
    // in.
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(followUpThread, receiver.thread());
}

TEST(BackgroundJobTest, ASecondRunBeforeTheFirstFollowUpKeepsBothFollowUpsAndStaysRunning) {
    cl::test::qtApp();
    QObject receiver;
    BackgroundJob job(&receiver);
    std::atomic<bool> release{false};
    int followUps = 0;
    // The first job returns at once. The second spins until release, so its follow-up cannot
    // arrive before the test lets it go.
    job.run([] {}, [&] { ++followUps; });
    job.run(
        [&] {
            while (!release)
                std::this_thread::yield();
        },
        [&] { ++followUps; });
    // The first follow-up must neither wait for the second job nor call it done.
    ASSERT_TRUE(cl::test::waitFor([&] { return followUps == 1; }));
    // The first follow-up has run, yet running() stays true because the second job is still busy.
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
        // wait() returns once the work has finished. Leaving the scope then destroys the job while
        // its follow-up sits unprocessed in the queue.
        job.wait();  // the follow-up is queued now, not run: no event loop turned
    }
    // Processing events now would run the follow-up if the ended job had still let it through.
    QCoreApplication::processEvents();
    EXPECT_FALSE(followedUp);
}

// The owner goes while work still runs: the work sees the stop, the destructor waits for it,
// and the next run starts with the stop cleared.
TEST(BackgroundJobTest, TheDestructorStopsTheWorkAndARunStartsUnstopped) {
    cl::test::qtApp();
    QObject receiver;
    std::atomic<bool> started{false}, sawStop{false};
    {
        BackgroundJob job(&receiver);
        job.run([&](const cl::core::StopToken& stop) {
            started = true;
            // sleepFor returns false when a stop interrupts it. With an hour to sleep, only the
            // destructor's stop can end the sleep in time.
            sawStop = !stop.sleepFor(std::chrono::hours(1));
        });
        // Waiting for started makes sure the destructor meets work that is actually running, not
        // work that has yet to begin.
        while (!started)
            std::this_thread::yield();
    }
    EXPECT_TRUE(sawStop);

    BackgroundJob job(&receiver);
    // A stop requested before run must not reach the new work: stoppedAtStart has to come out
    // false.
    job.requestStop();
    bool stoppedAtStart = true, followedUp = false;
    job.run([&](const cl::core::StopToken& stop) { stoppedAtStart = stop.stopped(); },
            [&] { followedUp = true; });
    ASSERT_TRUE(cl::test::waitFor([&] { return followedUp; }));
    EXPECT_FALSE(stoppedAtStart);
}

}  // namespace
