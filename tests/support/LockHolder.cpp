/*
 * Holds an fcntl lock from a forked child process, because a process never sees its own locks as
 * held by another. The child takes the lock, writes one byte 'y' or 'n' to a pipe, and then pauses
 * until it is killed. The parent reads that byte to set holding_. ended() waits on a pidfd and
 * then reaps the child, and the destructor kills and reaps it if that has not happened yet.
 */
#include "tests/support/LockHolder.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/UniqueFd.h"

namespace cl::test {

LockHolder::LockHolder(const std::string& path, short type) {
    int ready[2];
    // If the pipe cannot be made, pid_ stays -1 and holding_ stays false, so ended() and the
    // destructor do nothing.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and _exit.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock lk {};
        lk.l_type = type;
        lk.l_whence = SEEK_SET;
        const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lk) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        // The child never returns, so the lock lasts until it is killed.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    holding_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
}

LockHolder::~LockHolder() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool LockHolder::ended(std::chrono::milliseconds timeout) {
    if (pid_ <= 0 || reaped_) return true;
    // If pidfd_open fails, there is no poll, and waitpid blocks with no time-out.
    const platform::UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (fd) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    }
    reaped_ = ::waitpid(pid_, nullptr, 0) == pid_;
    return reaped_;
}

}  // namespace cl::test
