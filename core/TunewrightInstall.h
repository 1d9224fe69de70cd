// The installation step of Tunewright: the built program goes into the application folder
// (AppPath) as "Tunewright.exe", the name the rest of the system starts and the update replaces.
#pragma once

#include <string>

namespace cl::core {

// The installed program's host path: AppPath + "Tunewright.exe".
std::string installedTunewrightPath();
// Copies the program file there (atomically, executable). An installed copy is kept unless
// replace is set, so an updated Tunewright is never overwritten by an older build. True when
// the installed file is in place afterwards.
bool installTunewright(const std::string& builtProgram, bool replace = false);

}  // namespace cl::core
