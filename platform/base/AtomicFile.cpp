// The temporary file of a write is named <target>.cltmp-XXXXXX and holds a lock while its
// writer lives, so a later write can tell a writer that was killed midway (no lock: its file
// is removed) from one that is still writing (locked: left alone).
#include "platform/base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/FdIo.h"
#include "platform/base/UniqueFd.h"

namespace cl::platform {

namespace {

constexpr std::string_view kTempTag = ".cltmp-";
constexpr std::size_t kTempRandom = 6;  // the XXXXXX of mkostemp
constexpr int kCreateAttempts = 8;

// The process's umask, read without changing it (umask() would change it for every thread).
mode_t currentUmask() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (!f) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(f);
    return mask;
}

bool lockFd(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool isTempOf(std::string_view name, std::string_view base) {
    return name.size() == base.size() + kTempTag.size() + kTempRandom &&
           name.substr(0, base.size()) == base &&
           name.substr(base.size(), kTempTag.size()) == kTempTag;
}

// Removes temporary files of earlier writes of this target whose writers are gone.
void removeStaleTemps(const std::string& dir, std::string_view base) {
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) return;
    DIR* d = ::fdopendir(::dup(dirFd.get()));
    if (!d) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d))
        if (isTempOf(e->d_name, base)) stale.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : stale) {
        UniqueFd fd(
            ::openat(dirFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {
        }, named{};
        if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        // A live writer holds its lock; ours keeps a writer that starts now from using the
        // file until it is gone (the writer then takes a new name).
        if (!lockFd(fd.get(), F_RDLCK)) continue;
        if (::fstatat(dirFd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(dirFd.get(), name.c_str(), 0);
    }
}

// A new temporary file beside path, created exclusively (never through a link) and locked.
UniqueFd createTemp(const std::string& path, std::string& tmp) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        tmp = path + std::string(kTempTag) + std::string(kTempRandom, 'X');
        UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
        if (!fd) return {};
        struct stat st {};
        // Lost to a cleaner of stale files between creation and lock: try a new name.
        if (lockFd(fd.get(), F_WRLCK) && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0) return fd;
        ::unlink(tmp.c_str());
    }
    return {};
}

// What a file that is not a regular one is, in words; null for a regular file.
const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return nullptr;
}

}  // namespace

UniqueFd openRegularFile(const std::string& path, int flags, unsigned mode, std::string* why) {
    UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                       static_cast<mode_t>(mode)));
    if (!fd) {
        const int err = errno;
        struct stat st {};
        // What is in the file's place, for the sentence; the refusal itself is the open's.
        const char* kind = ::lstat(path.c_str(), &st) == 0 ? kindOf(st.st_mode) : nullptr;
        if (why)
            *why = kind ? path + " is " + kind + ", not a regular file"
                        : path + ": " + std::strerror(err);
        errno = err;
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const char* kind = kindOf(st.st_mode);
        if (why)
            *why = path + " is " + (kind ? kind : "not a regular file") +
                   (kind ? ", not a regular file" : "");
        errno = EINVAL;
        return {};
    }
    // Regular files never block; the flag would only make later reads and writes odd.
    const int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

namespace {
// Opened without blocking: a FIFO in place of the file is refused, not waited on.
UniqueFd openForReading(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const int fl = ::fcntl(file.get(), F_GETFL);
    if (fl >= 0) ::fcntl(file.get(), F_SETFL, fl & ~O_NONBLOCK);
    return file;
}
}  // namespace

std::optional<std::string> readFile(const std::string& path) {
    const UniqueFd file = openForReading(path);
    if (!file) return std::nullopt;
    return readToEnd(file.get());
}

std::optional<std::string> readFileHead(const std::string& path, std::size_t maxBytes) {
    const UniqueFd file = openForReading(path);
    if (!file) return std::nullopt;
    std::string out;
    constexpr std::size_t kChunk = 65536;
    while (out.size() < maxBytes) {
        const std::size_t want = std::min(kChunk, maxBytes - out.size());
        const std::size_t at = out.size();
        out.resize(at + want);
        const ssize_t n = ::read(file.get(), out.data() + at, want);
        if (n < 0 && errno == EINTR) {
            out.resize(at);
            continue;
        }
        if (n < 0) return std::nullopt;
        out.resize(at + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return out;
}

bool writeFileAtomic(const std::string& path, std::string_view bytes) {
    // A file the user may not write (made read-only to keep it as it is) is not replaced,
    // although the folder would let a rename through.
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;

    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    removeStaleTemps(dir, base);

    std::string tmp;
    UniqueFd fd = createTemp(path, tmp);
    if (!fd) return false;
    bool ok = writeAll(fd.get(), bytes);
    // The old file's mode when there is one; otherwise the usual 0666 less umask.
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (ok && ::fchmod(fd.get(), mode) != 0) ok = false;
    if (ok && ::fsync(fd.get()) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;  // the lock goes with the descriptor, after the rename
}

}  // namespace cl::platform
