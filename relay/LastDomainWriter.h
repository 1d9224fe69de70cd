// Writes LastDomain off the relay's data path. A connection only hands the host over; one
// background thread keeps the latest host and stores it when the settings store lets it, so
// a store locked by another process never holds a browsing request up. Hosts handed over
// while a write waits are superseded: the last one wins, as it would in order.
#pragma once

#include <chrono>
#include <string_view>

namespace cl::relay {

class LastDomainWriter {
  public:
    // Keeps printable characters only, at most 255 bytes; never blocks on the store.
    static void post(std::string_view host);
    // Tests: true once nothing is pending (false after the time-out).
    static bool waitIdle(std::chrono::milliseconds timeout);
};

}  // namespace cl::relay
