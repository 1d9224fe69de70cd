// The first-start installation: a prefix without AppPath gets its folders and the two
// values the programs require of an installation.
#pragma once

#include <string>

namespace cl::core {

// Runs once per prefix (when AppPath is absent): creates the prefix folders, writes AppPath
// (the prefix's app/ folder, ending with "/") and AppFullPath (the cloakline program file,
// looked for beside the running program). True when the prefix is usable. Also hands the
// ConnectionName setting to the Internet layer, so every program calls it first.
bool ensureInstalled();

// Folder of the running program's file, ending with "/".
std::string programDir();

}  // namespace cl::core
