// clservice: the automatic-mode service. Started by the service control (CLService), it runs
// until SIGTERM or SIGINT, reporting its state for the service's status.
#include <signal.h>

#include <thread>

#include "core/StopToken.h"
#include "platform/services/Services.h"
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
    return 0;
}
