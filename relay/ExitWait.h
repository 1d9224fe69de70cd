// The end of a program that ran the relay: exchanges under way get a moment to finish.
#pragma once

#include <chrono>

namespace cl::relay {

// How long the exchanges under way get after the relay's Stop.
inline constexpr std::chrono::milliseconds kExitWait{3000};

// After the relay's Stop: waits up to kExitWait for the relay's connections to end. A
// connection still open after it must not meet the process's static teardown, so the process
// then ends at once with code; else returns code.
int endAfterRelayConnections(int code);

}  // namespace cl::relay
