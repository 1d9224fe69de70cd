// The relay's connection threads: one per browser connection, as the design has it, but a
// thread whose connection ended parks for the next one instead of ending, so a burst of
// connections costs no thread creation. At most kMaxParked wait; none is made ahead of need.
#pragma once

#include <cstddef>

#include "relay/RelayConnection.h"

namespace cl::relay {

class ConnectionThreads {
  public:
    static constexpr int kMaxParked = 64;

    // Runs the task on a parked thread, else on a new one. False when no thread could
    // start; the task (and its socket) is then dropped.
    static bool dispatch(ConnectionTask&& task);
    // Connections being served in this process.
    static int active();
    // Threads waiting for a connection.
    static int parked();
};

}  // namespace cl::relay
