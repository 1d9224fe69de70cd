#include "platform/registry/SharedCounter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

namespace {
constexpr off_t kMapSize = 4096;
}

SharedCounter::SharedCounter(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return;
    struct stat st {};
    // ftruncate only grows a fresh file; the new bytes read as zero in every process.
    if (::fstat(fd.get(), &st) == 0 && st.st_size < kMapSize) (void)::ftruncate(fd.get(), kMapSize);
    // The mapping outlives the descriptor.
    void* p = ::mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p != MAP_FAILED) word_ = static_cast<std::uint64_t*>(p);
}

SharedCounter::~SharedCounter() {
    if (word_) ::munmap(word_, kMapSize);
}

}  // namespace cl::platform
