#include "core/Installation.h"

#include <unistd.h>

#include <filesystem>

#include "core/ConnectionName.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Prefix.h"
#include "platform/paths/Paths.h"
#include "platform/services/Services.h"

namespace cl::core {

std::string programDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return exe.parent_path().string() + "/";
}

namespace {

void ensureAutomaticService() {
    const std::string program = programDir() + kServiceProgram;
    if (!platform::Services::imagePath(kServiceName) && ::access(program.c_str(), X_OK) == 0)
        platform::Services::install(kServiceName, program);
    RegDwordValue timeOut(settings::kTimeOut);
    if (!timeOut.readFlag()) timeOut.Set(kInstalledTimeOut);
    RegDwordValue retry(settings::kRetry);
    if (!retry.readFlag()) retry.Set(kInstalledRetry);
}

}  // namespace

bool ensureInstalled(std::string* why) {
    followConnectionNameSetting();
    if (!platform::Prefix::ensureCreated(why)) return false;
    // The fixed folders of the drive (Windows, Temp, the user's profile) exist from the start.
    platform::Paths::ensureDriveFolders();
    ensureAutomaticService();
    RegStringValue appPath(settings::kAppPath);
    if (appPath.readFlag()) return true;
    appPath.Set(platform::Prefix::appDir());
    // The desktop program lives beside the other programs of the build or installation.
    RegStringValue(settings::kAppFullPath).Set(programDir() + "cloakline");
    if (RegStringValue(settings::kAppPath).readFlag()) return true;
    if (why) *why = "its settings (" + platform::Prefix::registryFile() + ") cannot be written";
    return false;
}

}  // namespace cl::core
