// A process of the test's own that holds an fcntl lock on a file, as a running browser holds
// its profile's .parentlock or a Flatpak sandbox its instance's .ref: another process, since a
// process never sees its own locks as held. Ends (SIGKILL, reaped) when destroyed.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace cl::test {

class LockHolder {
  public:
    // type: F_WRLCK or F_RDLCK. The file is created when missing.
    explicit LockHolder(const std::string& path, short type = F_WRLCK);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }
    // True once the process has ended (reaped then); waits up to timeout.
    bool ended(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
    bool reaped_ = false;
};

}  // namespace cl::test
