// One browser connection of the relay: reads the request head within RelayHeadTimeOut,
// rewrites it, connects to the upstream proxy and relays both directions until each has
// ended, or until neither moved a byte for RelayIdleTimeOut (the upstream's lookup and connect
// included). A plain request sends only its
// declared body upstream and gets its answer filtered chunk by chunk, its head marked
// "Connection: close"; a CONNECT tunnel is a plain two-way copy. An upstream that fails
// with an error is passed on as a reset, so the browser never takes a cut answer as whole.
// A SOCKS upstream gets its greeting (and login) and the target's name first, an HTTPS one
// its TLS handshake, within the same limit as the connect; a refusal comes back as a 502 page.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/UniqueFd.h"
#include "relay/DescriptorBudget.h"
#include "relay/RequestHead.h"
#include "relay/UpstreamProxy.h"

namespace cl::relay {

struct ConnectionTask {
    platform::UniqueFd browser;
    DescriptorReservation descriptors;  // the browser's socket and the upstream one
    std::shared_ptr<const UpstreamProxy> upstream;
    // RelayHeadTimeOut after the accept; the listener reads the setting, so an idle
    // connection's thread touches nothing but its socket.
    std::chrono::steady_clock::time_point headDeadline;
    // Readable once the relay is stopped: ends an upstream lookup or connect in progress.
    int stopped = -1;
};

// A time limit from a setting in ms after `from`; 0 = none.
inline std::chrono::steady_clock::time_point relayDeadline(
    std::chrono::steady_clock::time_point from, std::uint32_t ms) {
    return ms == 0 ? std::chrono::steady_clock::time_point::max()
                   : from + std::chrono::milliseconds(ms);
}

class RelayConnection {
  public:
    // The transfer areas of one exchange: the browser-to-proxy one (which first holds the
    // head), then the proxy-to-browser one, each with room for a terminating NUL.
    static constexpr std::size_t kBufferSize = 2 * (kTransferBufferSize + 1);

    // The whole exchange, on the calling thread, in `buffer` (kBufferSize bytes); both sockets
    // are closed when it returns.
    static void serve(ConnectionTask task, char* buffer);
};

}  // namespace cl::relay
