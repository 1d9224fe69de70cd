// One browser connection of the relay: reads the request head within RelayHeadTimeOut,
// rewrites it, connects to the upstream proxy and relays both directions until each has
// ended, or until neither moved a byte for RelayIdleTimeOut. A plain request sends only its
// declared body upstream and gets its answer filtered chunk by chunk, its head marked
// "Connection: close"; a CONNECT tunnel is a plain two-way copy. An upstream that fails
// with an error is passed on as a reset, so the browser never takes a cut answer as whole.
#pragma once

#include <chrono>
#include <memory>

#include "platform/base/UniqueFd.h"
#include "relay/DescriptorBudget.h"
#include "relay/UpstreamProxy.h"

namespace cl::relay {

struct ConnectionTask {
    platform::UniqueFd browser;
    DescriptorReservation descriptors;  // the browser's socket and the upstream one
    std::shared_ptr<const UpstreamProxy> upstream;
    std::chrono::steady_clock::time_point accepted;
};

class RelayConnection {
  public:
    // The whole exchange, on the calling thread; both sockets are closed when it returns.
    static void serve(ConnectionTask task);
};

}  // namespace cl::relay
