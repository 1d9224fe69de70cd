/*
 * Places tunewright under AppPath. The target is the AppPath setting plus the file name, converted
 * to a host path, and the program's bytes are copied there by an atomic write and then made
 * executable.
 */
#include "core/TunewrightInstall.h"

#include <filesystem>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/Tunewright.h"
#include "platform/base/AtomicFile.h"
#include "platform/paths/Paths.h"

namespace cl::core {

namespace fs = std::filesystem;

std::string installedTunewrightPath() {
    const std::string app = RegStringValue(settings::kAppPath).Get();
    // With no AppPath the path is empty, and installTunewright then returns false without touching
    // any file.
    if (app.empty()) return {};
    return platform::Paths::toHost(app + kTunewrightFile);
}

bool installTunewright(const std::string& builtProgram, bool replace) {
    const std::string target = installedTunewrightPath();
    if (target.empty()) return false;
    std::error_code ec;
    // With replace set, a target that is the built file itself is also left alone, so a file is
    // never copied onto itself.
    if (fs::exists(target, ec) && (!replace || fs::equivalent(target, builtProgram, ec)))
        return true;
    const auto bytes = platform::readFile(builtProgram);
    if (!bytes) return false;
    // The result of this call is not checked; a folder that could not be made shows up as a failed
    // write below.
    fs::create_directories(fs::path(target).parent_path(), ec);
    // A fresh file gets the usual mode; the permissions below make it executable.
    if (!platform::writeFileAtomic(target, *bytes)) return false;
    fs::permissions(target,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    // The mode set above is 0755: rwx for the owner, r-x for group and others. True only when
    // setting it succeeded.
    return !ec;
}

}  // namespace cl::core
