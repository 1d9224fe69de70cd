/*
 * Places the user guide beside the program: its path is the AppPath setting plus the file name.
 * installUserGuide copies it once from the Qt resource. openUserGuide raises a window with the
 * guide's title if one exists, and otherwise installs the file and opens it with the shell.
 */
#include "desktop/UserGuide.h"

#include <QFile>

#include <filesystem>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "desktop/Icons.h"
#include "platform/base/AtomicFile.h"
#include "platform/instance/WindowFinder.h"
#include "platform/shell/Shell.h"

namespace cl::desktop {

std::string userGuidePath() {
    return core::RegStringValue(core::settings::kAppPath).Get() + kGuideFile;
}

bool installUserGuide() {
    const std::string path = userGuidePath();
    std::error_code ec;
    // An existing file is kept unchanged; an error from exists counts as absent, so the write is
    // tried.
    if (std::filesystem::exists(path, ec)) return true;
    appIcon();  // makes sure the resource is registered
    QFile guide(":/cloakline/UserGuide.html");
    if (!guide.open(QIODevice::ReadOnly)) return false;
    return platform::writeFileAtomic(path, guide.readAll().toStdString());
}

void openUserGuide() {
    if (platform::showWindow(kGuideTitle)) return;
    installUserGuide();
    platform::Shell::open(userGuidePath());
}

}  // namespace cl::desktop
