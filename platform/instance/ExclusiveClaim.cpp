#include "platform/instance/ExclusiveClaim.h"

#include <unistd.h>

#include "platform/base/FdIo.h"
#include "platform/base/RunFile.h"

namespace cl::platform {

namespace {

std::string fileName(std::string_view name) {
    std::string out = "claim-";
    for (const char c : name)
        out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    return out + ".lock";
}

std::string holderIn(int fd) {
    std::string out = readWholeFile(fd).value_or("");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\0'))
        out.pop_back();
    return out;
}

}  // namespace

ExclusiveClaim::ExclusiveClaim(std::string_view name, std::string_view holder) {
    // The lock and the holder's line live in one file: the line is read only by those the
    // lock turned away, and written only by the one it let in.
    RunLock lock(fileName(name), RunLock::Wait::No);
    if (lock.busy()) holder_ = holderIn(lock.fd());
    if (!lock.held()) {
        why_ = lock.why();
        return;
    }
    UniqueFd fd = lock.take();
    const std::string line = std::string(holder) + "\n";
    const bool named =
        ::ftruncate(fd.get(), 0) == 0 &&
        ::pwrite(fd.get(), line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
    (void)named;  // unnamed, the claim holds all the same; the others just cannot name us
    fd_ = std::move(fd);
}

ExclusiveClaim::~ExclusiveClaim() {
    // No line of ours is left behind for the refusals of a later claim.
    if (fd_ && ::ftruncate(fd_.get(), 0) != 0) return;
}

}  // namespace cl::platform
