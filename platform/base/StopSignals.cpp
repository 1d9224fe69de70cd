/*
 * Stop signals are taken by blocking them for sigwait, or by a catcher whose handler sets an
 * atomic flag and writes a byte to a socket pair. The pair is made once per process; each catcher
 * drains old bytes and clears the flag before installing its handler.
 */
#include "platform/base/StopSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace cl::platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler reaches only these: the flag and the writing end of a socket pair made once.
std::atomic<bool> caughtFlag{false};
int wakeFds[2] = {-1, -1};

void onStopSignal(int) {
    // The write may change errno; restoring it keeps the interrupted code's value.
    const int saved = errno;
    caughtFlag.store(true);
    const char c = 1;
    if (wakeFds[1] >= 0) (void)!::write(wakeFds[1], &c, 1);
    errno = saved;
}

}  // namespace

sigset_t blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kStopSignals)
        sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

int waitForStopSignal(const sigset_t& set) {
    int sig = 0;
    sigwait(&set, &sig);
    return sig;
}

StopSignalCatcher::StopSignalCatcher() {
    // Nonblocking ends: a full buffer makes the handler's write fail instead of hanging, and
    // drain's loop stops once the socket is empty.
    if (wakeFds[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        wakeFds[0] = wakeFds[1] = -1;
    drain();
    caughtFlag.store(false);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kStopSignals[i], &sa, &previous_[i]);
}

StopSignalCatcher::~StopSignalCatcher() {
    for (int i = 0; i < 3; ++i)
        ::sigaction(kStopSignals[i], &previous_[i], nullptr);
}

bool StopSignalCatcher::caught() const {
    return caughtFlag.load();
}

int StopSignalCatcher::fd() const {
    return wakeFds[0];
}

void StopSignalCatcher::drain() {
    char buf[16];
    if (wakeFds[0] >= 0)
        while (::read(wakeFds[0], buf, sizeof buf) > 0) {
        }
}

}  // namespace cl::platform
