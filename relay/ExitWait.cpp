/*
 * Bounded wait at program end for relay connections, ending the process at once if any outlive it.
 */
#include "relay/ExitWait.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "relay/LocalProxyRelay.h"

namespace cl::relay {

int endAfterRelayConnections(int code) {
    const auto end = std::chrono::steady_clock::now() + kExitWait;
    while (LocalProxyRelay::ActiveConnections() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (LocalProxyRelay::ActiveConnections() > 0) {
        // _Exit skips stdio flushing and static teardown, so buffers are flushed first.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace cl::relay
