// The connection in use, as the Internet layer's connected-state query reports it: the setting
// ConnectionName (default "LAN Connection"), read at each query.
#pragma once

namespace cl::core {

// Hands the setting to the Internet layer; every program does it at its start
// (runStartupSteps, core/Startup.h).
void followConnectionNameSetting();

}  // namespace cl::core
