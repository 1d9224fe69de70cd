// Who listens on a TCP port of this machine: the processes holding a listening socket on
// the port (any local address), found through /proc. Only processes whose descriptors this
// user may read are found.
#pragma once

#include <sys/types.h>

#include <vector>

namespace cl::platform::desktopproxy {

std::vector<pid_t> portListeners(int port);

}  // namespace cl::platform::desktopproxy
