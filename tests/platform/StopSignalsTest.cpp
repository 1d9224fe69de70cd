// The stop signals, both ways: waited for by a thread that blocks them, and caught by a
// StopSignalCatcher while it lives.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "platform/base/StopSignals.h"

namespace {

using cl::platform::StopSignalCatcher;

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(StopSignalsTest, EachStopSignalIsWaitedForOnceBlocked) {
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    const sigset_t stops = cl::platform::blockStopSignals();
    for (const int sig : kStops) {
        EXPECT_EQ(sigismember(&stops, sig), 1) << sig;
        ASSERT_EQ(::raise(sig), 0);  // pending: this thread blocks it
        EXPECT_EQ(cl::platform::waitForStopSignal(stops), sig);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(StopSignalsTest, TheCatcherTakesEachStopSignalAndPutsTheOldActionBack) {
    for (const int sig : kStops) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction old {};
        ASSERT_EQ(::sigaction(sig, &ignore, &old), 0);
        {
            StopSignalCatcher catcher;
            ASSERT_GE(catcher.fd(), 0);
            EXPECT_FALSE(catcher.caught()) << sig;
            EXPECT_FALSE(readable(catcher.fd())) << sig;
            ASSERT_EQ(::raise(sig), 0);  // the handler has run when raise returns
            EXPECT_TRUE(catcher.caught()) << sig;
            EXPECT_TRUE(readable(catcher.fd())) << sig;
            catcher.drain();
            EXPECT_FALSE(readable(catcher.fd())) << sig;
            EXPECT_TRUE(catcher.caught()) << sig;
        }
        struct sigaction now {};
        ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << sig;
        ::sigaction(sig, &old, nullptr);
    }
}

}  // namespace
