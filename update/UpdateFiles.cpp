// File errors are not reported: as before, a failed delete or rename leaves the files as
// they were and the dialog goes on.
#include "update/UpdateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/FdIo.h"
#include "platform/base/RunFile.h"
#include "update/UpdateTexts.h"

namespace cl::update {

using platform::UniqueFd;

namespace {

constexpr const char* kLockFile = "tunewright-update.lock";
// Temporary names in AppPath: the download, and the backup's copy until its rename.
constexpr std::string_view kDownloadTag = ".download-";
constexpr std::string_view kCopyTag = ".copy-";

UniqueFd createTemp(std::string& name, const std::string& prefix) {
    name = prefix + "XXXXXX";
    return UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
}

}  // namespace

std::string UpdateFiles::installed() const {
    return appPath_ + kProgramFile;
}
std::string UpdateFiles::backup() const {
    return appPath_ + kBackupPrefix + kProgramFile;
}

UniqueFd UpdateFiles::lock() {
    platform::RunLock lock(kLockFile, platform::RunLock::Wait::No);
    return lock.held() ? lock.take() : UniqueFd();
}

void UpdateFiles::removeLeftovers() const {
    DIR* d = ::opendir(appPath_.c_str());
    if (!d) return;
    const std::string download = std::string(kProgramFile) + std::string(kDownloadTag);
    const std::string copy = backup().substr(appPath_.size()) + std::string(kCopyTag);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n.starts_with(download) || n.starts_with(copy)) names.emplace_back(n);
    }
    ::closedir(d);
    for (const auto& n : names)
        ::unlink((appPath_ + n).c_str());
}

void UpdateFiles::makeBackup() const {
    UniqueFd in(::open(installed().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::string name;
    UniqueFd out = createTemp(name, backup() + std::string(kCopyTag));
    if (!out) return;
    const bool ok =
        platform::copyToEnd(in.get(), out.get()) && ::fchmod(out.get(), st.st_mode & 0777) == 0;
    // A rename replaces whatever is at the backup's name, a link included, never following it.
    if (!ok || std::rename(name.c_str(), backup().c_str()) != 0) ::unlink(name.c_str());
}

UniqueFd UpdateFiles::createDownload(std::string& name) const {
    return createTemp(name, installed() + std::string(kDownloadTag));
}

bool UpdateFiles::install(int fd, const std::string& name) const {
    struct stat held {
    }, arrived{};
    if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0 || ::fstat(fd, &held) != 0) return false;
    if (std::rename(name.c_str(), installed().c_str()) != 0) return false;
    if (::lstat(installed().c_str(), &arrived) == 0 && arrived.st_dev == held.st_dev &&
        arrived.st_ino == held.st_ino)
        return true;
    // Someone else's file took the name between the rename and now: it is not kept.
    ::unlink(installed().c_str());
    return false;
}

void UpdateFiles::rollBack() const {
    struct stat st {};
    if (::lstat(backup().c_str(), &st) == 0 && S_ISREG(st.st_mode))
        std::rename(backup().c_str(), installed().c_str());
}

void UpdateFiles::dropBackup() const {
    ::unlink(backup().c_str());
}

}  // namespace cl::update
