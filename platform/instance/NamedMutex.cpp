#include "platform/instance/NamedMutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/RunFile.h"

namespace cl::platform {

namespace {

// Byte 0 serialises the check of the holders; byte 1 carries one shared lock per holder.
// Open-file-description locks belong to the open file, so two holders in one process count
// as two, like two handles of a Windows mutex.
bool lockByte(int fd, short type, off_t byte, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

std::string fileName(std::string_view name) {
    std::string out = "mutex-";
    for (const char c : name)
        out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    return out + ".lock";
}

}  // namespace

NamedMutex::NamedMutex(std::string_view name) {
    UniqueFd fd = RunFile::open(fileName(name), O_RDWR | O_CREAT, &why_);
    if (!fd) return;
    if (!lockByte(fd.get(), F_WRLCK, 0, true)) {
        why_ = RunFile::path(fileName(name)) + ": " + std::strerror(errno);
        return;
    }
    // An exclusive lock on byte 1 is only possible when no one else holds it shared.
    existed_ = !lockByte(fd.get(), F_WRLCK, 1, false);
    if (!lockByte(fd.get(), F_RDLCK, 1, true)) return;
    lockByte(fd.get(), F_UNLCK, 0, false);
    fd_ = std::move(fd);
}

NamedMutex::~NamedMutex() = default;

}  // namespace cl::platform
