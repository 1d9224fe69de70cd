// clservice: the automatic-mode service. Started by the service control (CLService), it runs
// until SIGTERM or SIGINT, reporting its state for the service's status.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/StopToken.h"
#include "platform/services/Services.h"
#include "relay/LocalProxyRelay.h"
#include "services/clservice/AutomaticService.h"

int main() {
    using cl::platform::Services;
    using cl::platform::ServiceState;

    // The signals are taken by one thread; every other thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    cl::core::StopToken stop;
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        Services::reportState(ServiceState::StopPending);
        stop.requestStop();
    });

    Services::reportState(ServiceState::Running);
    cl::clservice::AutomaticService service;
    service.run(stop);
    // Ended without a signal (it cannot, short of a stop): let the waiter go.
    if (!stop.stopped()) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    // Exchanges under way get a moment to finish, well within the service control's stop
    // bound; a connection still open after it must not meet the process's static teardown.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (cl::relay::LocalProxyRelay::ActiveConnections() > 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (cl::relay::LocalProxyRelay::ActiveConnections() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
