// The first-start installation: a prefix without AppPath gets its folders and the two
// values the programs require of an installation.
#pragma once

#include <string>

namespace cl::core {

// The automatic-mode service and its program, installed beside the other programs.
inline constexpr const char* kServiceName = "CLService";
inline constexpr const char* kServiceProgram = "clservice";
// The service handshake written at the first start when absent (with both absent a change of
// address would fail at once): waits per start, and restarts allowed.
inline constexpr unsigned kInstalledTimeOut = 30;
inline constexpr unsigned kInstalledRetry = 2;

// Runs once per prefix (when AppPath is absent): creates the prefix folders, writes the first
// values (core/FirstValues.h) that are absent, AppPath (the prefix's app/ folder, ending with
// "/") and AppFullPath (the cloakline program file, looked for beside the running program).
// True when the prefix is usable. A later start re-points AppFullPath when its file is gone.
// Every start also registers CLService (the clservice beside the running program) when it is
// not registered or its program is gone, and writes TimeOut and Retry when they are absent.
// Also tells platform/ where the desktops' own proxy settings are kept and which programs are
// ours (configureDesktopProxy); every program runs it at its start (core/Startup.h).
// why (when given) says what is wrong with a prefix that cannot be used.
bool ensureInstalled(std::string* why = nullptr);

// Folder of the running program's file, ending with "/".
std::string programDir();

}  // namespace cl::core
