/*
 * Serves foreground relay commands: stop signals are blocked so that one thread collects them with
 * sigwait, and after the relay stops the process either returns its code or ends at once when
 * relay connections outlast a three-second wait.
 */
#include "apps/cli/Foreground.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "relay/LocalProxyRelay.h"

namespace cl::cli {

namespace {
constexpr std::chrono::milliseconds kExitWait{3000};
}  // namespace

sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

int waitForStopSignal(const sigset_t& stopSignals) {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    return sig;
}

int endAfterRelayConnections(int code) {
    const auto end = std::chrono::steady_clock::now() + kExitWait;
    // Polls every 10 ms until no connection is open or 3000 ms have passed.
    while (relay::LocalProxyRelay::ActiveConnections() > 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (relay::LocalProxyRelay::ActiveConnections() > 0) {
        std::fflush(nullptr);
        // _Exit runs no atexit handlers or static destructors, so the streams are flushed by hand
        // first.
        std::_Exit(code);
    }
    return code;
}

}  // namespace cl::cli
