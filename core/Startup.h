// The steps every program of ours takes at its start, before it reads a setting or touches a
// connection: the cloakline desktop program, cloakline-cli, tunewright and clservice alike.
#pragma once

#include <string>

namespace cl::core {

// In order: the Internet layer follows the ConnectionName setting; the prefix is made usable
// (ensureInstalled); the tunewright built beside the running program goes into the
// application folder as Tunewright.exe when none is there (a copy there, maybe updated,
// stays), since the rest of the system starts that file. False, with why (when given), when
// the prefix cannot be used.
bool runStartupSteps(std::string* why = nullptr);

}  // namespace cl::core
