/*
 * Paths and opens for run/<name>: every open goes through openRegularFile with mode 0600. Before a
 * create or a write, a missing run/ is made through Prefix::ensureCreated. RunLock opens its file
 * with O_CREAT, then flocks it.
 */
#include "platform/base/RunFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/AtomicFile.h"
#include "platform/base/FdIo.h"
#include "platform/base/Prefix.h"

namespace cl::platform {

std::string RunFile::path(std::string_view name) {
    return Prefix::runDir() + "/" + std::string(name);
}

UniqueFd RunFile::open(std::string_view name, int flags, std::string* why) {
    // A missing run/ comes with the prefix's other folders, made as the prefix makes them.
    if ((flags & O_CREAT) && ::access(Prefix::runDir().c_str(), F_OK) != 0) Prefix::ensureCreated();
    // openRegularFile adds O_NOFOLLOW and O_NONBLOCK, so a link or FIFO in the file's place is
    // refused, not followed or waited on.
    return openRegularFile(path(name), flags, 0600, why);
}

std::optional<std::string> RunFile::read(std::string_view name) {
    const UniqueFd fd = open(name, O_RDONLY);
    if (!fd) return std::nullopt;
    return readToEnd(fd.get());
}

bool RunFile::write(std::string_view name, std::string_view bytes, std::string* why) {
    if (::access(Prefix::runDir().c_str(), F_OK) != 0) Prefix::ensureCreated();
    if (writeFileAtomic(path(name), bytes)) return true;
    if (why) {
        *why = fault(name);
        // fault is empty for a regular or missing file, so a plain sentence stands instead.
        if (why->empty()) *why = path(name) + " cannot be written";
    }
    return false;
}

std::string RunFile::fault(std::string_view name) {
    struct stat st {};
    if (::lstat(path(name).c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    std::string why;
    // Opened again only for openRegularFile's sentence; the returned descriptor is dropped at
    // once.
    openRegularFile(path(name), O_RDONLY, 0600, &why);
    return why;
}

RunLock::RunLock(std::string_view name, Wait wait) {
    fd_ = RunFile::open(name, O_RDWR | O_CREAT, &why_);
    if (!fd_) return;
    const int op = LOCK_EX | (wait == Wait::No ? LOCK_NB : 0);
    int rc;
    do {
        rc = ::flock(fd_.get(), op);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        held_ = true;
    } else if (errno != EWOULDBLOCK) {
        why_ = RunFile::path(name) + ": " + std::strerror(errno);
        fd_.reset();
    }
}

}  // namespace cl::platform
