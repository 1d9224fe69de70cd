// clservice: the automatic-mode service. Started by the service control (CLService), it runs
// until SIGTERM, SIGINT or SIGHUP, reporting its state for the service's status.
#include <signal.h>

#include <cstdio>
#include <thread>

#include "core/Startup.h"
#include "core/StopToken.h"
#include "platform/base/Prefix.h"
#include "platform/base/StopSignals.h"
#include "platform/services/Services.h"
#include "relay/ExitWait.h"
#include "services/clservice/AutomaticService.h"

int main() {
    using cl::platform::Services;
    using cl::platform::ServiceState;

    const sigset_t stopSignals = cl::platform::blockStopSignals();
    // The same start as every other program: a first start on a new prefix makes it.
    if (std::string why; !cl::core::runStartupSteps(&why)) {
        std::fprintf(stderr, "clservice: cannot use the prefix %s: %s\n",
                     cl::platform::Prefix::root().c_str(), why.c_str());
        return 1;
    }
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
