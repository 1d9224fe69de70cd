#include "core/Installation.h"

#include <unistd.h>

#include <filesystem>

#include "core/ConnectionName.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Prefix.h"
#include "platform/paths/Paths.h"

namespace cl::core {

std::string programDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return exe.parent_path().string() + "/";
}

bool ensureInstalled() {
    followConnectionNameSetting();
    if (!platform::Prefix::ensureCreated()) return false;
    // The fixed folders of the drive (Windows, Temp, the user's profile) exist from the start.
    platform::Paths::ensureDriveFolders();
    RegStringValue appPath(settings::kAppPath);
    if (appPath.readFlag()) return true;
    appPath.Set(platform::Prefix::appDir());
    // The desktop program lives beside the other programs of the build or installation.
    RegStringValue(settings::kAppFullPath).Set(programDir() + "cloakline");
    return RegStringValue(settings::kAppPath).readFlag();
}

}  // namespace cl::core
