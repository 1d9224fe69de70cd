#include "core/Installation.h"

#include <unistd.h>

#include <filesystem>

#include "core/FirstValues.h"
#include "core/PlatformFacts.h"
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

bool executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

void ensureAutomaticService() {
    const std::string program = programDir() + kServiceProgram;
    // A registration whose program is gone (a build tree removed, a package replaced) takes
    // the clservice beside the running program instead.
    const auto registered = platform::Services::imagePath(kServiceName);
    if ((!registered || !executable(*registered)) && executable(program))
        platform::Services::install(kServiceName, program);
    RegDwordValue timeOut(settings::kTimeOut);
    if (!timeOut.readFlag()) timeOut.Set(kInstalledTimeOut);
    RegDwordValue retry(settings::kRetry);
    if (!retry.readFlag()) retry.Set(kInstalledRetry);
}

}  // namespace

bool ensureInstalled(std::string* why) {
    configureDesktopProxy();
    if (!platform::Prefix::ensureCreated(why)) return false;
    // The fixed folders of the drive (Windows, Temp, the user's profile) exist from the start.
    platform::Paths::ensureDriveFolders();
    ensureAutomaticService();
    // The desktop program lives beside the other programs of the build or installation; one
    // that is gone from where AppFullPath names it is looked for there again.
    const std::string desktopProgram = programDir() + "cloakline";
    RegStringValue appPath(settings::kAppPath);
    if (appPath.readFlag()) {
        RegStringValue fullPath(settings::kAppFullPath);
        if (!executable(fullPath.Get()) && executable(desktopProgram)) fullPath.Set(desktopProgram);
        return true;
    }
    writeFirstValues();
    appPath.Set(platform::Prefix::appDir());
    RegStringValue(settings::kAppFullPath).Set(desktopProgram);
    if (RegStringValue(settings::kAppPath).readFlag()) return true;
    if (why) *why = "its settings (" + platform::Prefix::registryFile() + ") cannot be written";
    return false;
}

}  // namespace cl::core
