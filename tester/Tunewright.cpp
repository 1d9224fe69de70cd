/*
 * Starts the helper program with a command word, only when its executable exists under the AppPath
 * setting, or under the program's own directory when that setting is empty.
 */
#include "tester/Tunewright.h"

#include <filesystem>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Prefix.h"
#include "platform/shell/Shell.h"

namespace cl::tester {

void startTunewrightHidden(const char* word) {
    std::string appPath = core::RegStringValue(core::settings::kAppPath).Get();
    if (appPath.empty()) appPath = platform::Prefix::appDir();
    std::error_code ec;
    // The error_code overload makes a path that cannot be checked count as missing instead of
    // throwing.
    if (!std::filesystem::exists(appPath + "Tunewright.exe", ec)) return;
    platform::Shell::startTunewright(word);
}

}  // namespace cl::tester
