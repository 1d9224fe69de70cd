// For commands that run the relay in the foreground until SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <signal.h>

namespace cl::cli {

// Blocks the stop signals in the calling thread, before it starts any other: every thread
// inherits the mask, so only waitForStopSignal takes them.
sigset_t blockStopSignals();
// Returns the stop signal that arrived.
int waitForStopSignal(const sigset_t& stopSignals);
// After the relay's Stop: exchanges under way get a moment to finish, as the desktop
// program's exit wait gives them. A connection still open after it must not meet the
// process's static teardown, so the process then ends at once with code; else returns code.
int endAfterRelayConnections(int code);

}  // namespace cl::cli
