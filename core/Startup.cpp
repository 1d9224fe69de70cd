/*
 * Only a failed ensureInstalled makes the start fail; a missing built tunewright, or a copy of it
 * that fails, is ignored.
 */
#include "core/Startup.h"

#include <unistd.h>

#include "core/ConnectionName.h"
#include "core/Installation.h"
#include "core/TunewrightInstall.h"

namespace cl::core {

bool runStartupSteps(std::string* why) {
    followConnectionNameSetting();
    if (!ensureInstalled(why)) return false;
    const std::string built = programDir() + "tunewright";
    if (::access(built.c_str(), X_OK) == 0) installTunewright(built);
    return true;
}

}  // namespace cl::core
