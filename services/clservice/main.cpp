// clservice: the automatic-mode service. Started by the service control (CLService), it runs
// until SIGTERM, SIGINT or SIGHUP, reporting its state for the service's status.
#include <signal.h>

#include <thread>

#include "core/StopToken.h"
#include "platform/base/StopSignals.h"
#include "platform/services/Services.h"
#include "relay/ExitWait.h"
#include "services/clservice/AutomaticService.h"

int main() {
    using cl::platform::Services;
    using cl::platform::ServiceState;

    const sigset_t stopSignals = cl::platform::blockStopSignals();
    cl::core::StopToken stop;
    std::thread waiter([&] {
        cl::platform::waitForStopSignal(stopSignals);
        Services::reportState(ServiceState::StopPending);
        stop.requestStop();
    });

    Services::reportState(ServiceState::Running);
    cl::clservice::AutomaticService service;
    service.run(stop);
    // Ended without a signal (it cannot, short of a stop): let the waiter go.
    if (!stop.stopped()) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    // Well within the service control's stop bound.
    return cl::relay::endAfterRelayConnections(0);
}
