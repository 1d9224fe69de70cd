// File errors are not reported: as before, a failed delete or rename leaves the files as
// they were and the dialog goes on.
#include "update/UpdateFiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "update/UpdateTexts.h"

namespace cl::update {

namespace fs = std::filesystem;

std::string UpdateFiles::installed() const {
    return appPath_ + kProgramFile;
}
std::string UpdateFiles::backup() const {
    return appPath_ + kBackupPrefix + kProgramFile;
}
std::string UpdateFiles::partial() const {
    return installed() + kPartialSuffix;
}

void UpdateFiles::makeBackup() const {
    std::error_code ec;
    if (!fs::exists(installed(), ec)) return;
    fs::copy_file(installed(), backup(), fs::copy_options::overwrite_existing, ec);
}

bool UpdateFiles::install() const {
    if (::chmod(partial().c_str(), 0755) != 0) return false;
    return std::rename(partial().c_str(), installed().c_str()) == 0;
}

void UpdateFiles::rollBack() const {
    removePartial();
    std::error_code ec;
    if (fs::exists(backup(), ec)) std::rename(backup().c_str(), installed().c_str());
}

void UpdateFiles::dropBackup() const {
    std::error_code ec;
    fs::remove(backup(), ec);
}

void UpdateFiles::removePartial() const {
    std::error_code ec;
    fs::remove(partial(), ec);
}

}  // namespace cl::update
