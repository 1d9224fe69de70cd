/*
 * Loops that finish reads and writes the kernel may do only in part: reads retry after EINTR
 * through readSome, and writes resume after a short count. readToEnd and copyToEnd move the
 * descriptor's position; readWholeFile leaves it as it was.
 */
#include "platform/base/FdIo.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace cl::platform {
namespace {

constexpr std::size_t kChunk = 65536;

// One read, again after an interrupting signal: the count, 0 at the end, -1 on an error.
ssize_t readSome(int fd, char* buf, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    return writeAll(fd, std::string_view(static_cast<const char*>(data), size));
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A count of 0 counts as failure too, so a write that takes nothing ends the loop instead
        // of spinning.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t readFull(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = readSome(fd, p + got, size - got);
        // End of file and an error both stop here; the caller sees only a short count.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::optional<std::string> readToEnd(int fd) {
    std::string out;
    char buf[kChunk];
    for (;;) {
        const ssize_t n = readSome(fd, buf, sizeof buf);
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> readWholeFile(int fd) {
    std::string out;
    char buf[kChunk];
    for (;;) {
        // The offset is the bytes gathered so far: after two full chunks the next pread starts at
        // 131072.
        const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool copyToEnd(int from, int to) {
    char buf[kChunk];
    for (;;) {
        const ssize_t n = readSome(from, buf, sizeof buf);
        // 0 is the source's end, a success; -1 is an error.
        if (n <= 0) return n == 0;
        if (!writeAll(to, buf, static_cast<std::size_t>(n))) return false;
    }
}

}  // namespace cl::platform
