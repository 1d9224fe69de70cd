/*
 * Tells whether a cache file is locked, overwrites a file from an offset to its end with zeros,
 * and holds a whole-file lock. Locks are open-file-description (F_OFD_*) locks, tied to the
 * descriptor that took them rather than to the process. So fileInUse, opening the file anew, also
 * sees a FileUseLock held in this same process.
 */
#include "platform/urlcache/CacheFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

bool fileInUse(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from hanging the open, and O_NOFOLLOW refuses a link. A file that
    // cannot be opened reads as not in use.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return false;
    return fileInUse(fd.get());
}

bool fileInUse(int fd) {
    // Ask whether a write lock over the whole file would conflict: any lock held through
    // another open file description (this process's or another's) does.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    // l_len 0 reaches to the end of the file. A failed query also reads as not in use.
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool zeroFileFrom(const std::string& path, std::uint64_t offset, std::size_t maxBlock) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) return false;
    bool ok = zeroFileFrom(file.get(), offset, maxBlock);
    if (!file.close()) ok = false;
    return ok;
}

bool zeroFileFrom(int fd, std::uint64_t offset, std::size_t maxBlock) {
    // A zero block would size the buffer at zero, so the first write could make no progress.
    if (maxBlock == 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const std::uint64_t size = ok ? static_cast<std::uint64_t>(st.st_size) : 0;
    // The buffer is min(maxBlock, bytes to write). For size 10000, offset 4000 and maxBlock 4096:
    // a 4096-byte buffer, then writes of 4096 and 1904. An offset at or past the end gives an
    // empty buffer and no writes, and the result is true.
    const std::vector<char> zeros(
        std::min<std::uint64_t>(maxBlock, size > offset ? size - offset : 0));
    for (std::uint64_t at = offset; ok && at < size;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), size - at));
        const ssize_t w = ::pwrite(fd, zeros.data(), n, static_cast<off_t>(at));
        // A short write moves at by what was written; EINTR retries the same range.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            at += static_cast<std::uint64_t>(w);
    }
    return ok;
}

FileUseLock::FileUseLock(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The zeroed l_start and l_len cover the whole file. F_OFD_SETLK does not wait: if another
    // description holds a lock, fd closes here and locked() stays false.
    if (::fcntl(fd.get(), F_OFD_SETLK, &fl) == 0) fd_ = std::move(fd);
}

FileUseLock::~FileUseLock() = default;

}  // namespace cl::platform
