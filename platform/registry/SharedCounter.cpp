#include "platform/registry/SharedCounter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/RunFile.h"
#include "platform/base/UniqueFd.h"

namespace cl::platform {

namespace {
constexpr off_t kMapSize = 4096;
}  // namespace

SharedCounter::SharedCounter(std::string_view runName) {
    const UniqueFd fd = RunFile::open(runName, O_RDWR | O_CREAT, &why_);
    if (!fd) return;
    // Real blocks, not a sparse size: a write through the mapping into a hole that the file
    // system cannot fill kills the process with SIGBUS. New bytes read as zero in every
    // process; a file already allocated is left alone (where the file system lacks fallocate,
    // the C library's stand-in writes bytes, which could race a bump of another process).
    struct stat st {};
    int err = ::fstat(fd.get(), &st) == 0 ? 0 : errno;
    if (err == 0 && (st.st_size < kMapSize || st.st_blocks * 512 < kMapSize))
        err = ::posix_fallocate(fd.get(), 0, kMapSize);
    if (err != 0) {
        why_ = RunFile::path(runName) + " cannot be allocated: " + std::strerror(err);
        return;
    }
    // The mapping outlives the descriptor.
    void* p = ::mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) {
        why_ = RunFile::path(runName) + " cannot be mapped: " + std::strerror(errno);
        return;
    }
    word_ = static_cast<std::uint64_t*>(p);
}

SharedCounter::~SharedCounter() {
    if (word_) ::munmap(word_, kMapSize);
}

}  // namespace cl::platform
