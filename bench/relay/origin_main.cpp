// The benchmark's origin server: serves on a free loopback port, prints the port, and runs
// until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>

#include "tests/support/OriginServer.h"

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    cl::test::OriginServer origin;
    if (!origin.running()) return 1;
    std::printf("%d\n", origin.port());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    origin.stop();
    return 0;
}
