// The files of the prefix's run/ folder (locks, the change counter, pid and state files, logs)
// are opened one way: never through a symbolic link in their place (a link to a user's file
// would have that file created, locked, truncated or written), never waiting on a FIFO, and
// only as a regular file. What is wrong with one that cannot be used is said in a sentence
// that names the file and the fault, for the refusals the user reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

class RunFile {
  public:
    // The path of run/<name>.
    static std::string path(std::string_view name);
    // Opens run/<name> (flags as for open(2)); with O_CREAT a missing file is made 0600, and
    // run/ with it. An invalid descriptor when the file cannot be used, why (when given)
    // saying which file and what is wrong ("… is a directory, not a regular file").
    static UniqueFd open(std::string_view name, int flags, std::string* why = nullptr);
    // The whole of run/<name>; nullopt when it is missing or cannot be used.
    static std::optional<std::string> read(std::string_view name);
    // Replaces run/<name> whole by a rename (a link or a FIFO in its place is replaced, never
    // followed), run/ made when missing. False on failure, why (when given) saying it.
    static bool write(std::string_view name, std::string_view bytes, std::string* why = nullptr);
    // What is wrong with run/<name> in a sentence naming it; empty when it is a regular file
    // or missing.
    static std::string fault(std::string_view name);
};

// An exclusive flock on run/<name>, held while this lives (or until take()).
class RunLock {
  public:
    enum class Wait { No, Yes };
    RunLock(std::string_view name, Wait wait);
    RunLock(RunLock&&) = default;
    RunLock& operator=(RunLock&&) = default;

    bool held() const { return held_; }
    // Not held because another holder has it (only with Wait::No); the file stays open, so
    // the one turned away may read what the holder wrote in it.
    bool busy() const { return fd_.valid() && !held_; }
    // Neither held nor busy: the file cannot be used; the sentence naming it and the fault.
    const std::string& why() const { return why_; }
    int fd() const { return fd_.get(); }
    // The descriptor, with the lock if held, for a caller that keeps it its own way.
    UniqueFd take() {
        held_ = false;
        return std::move(fd_);
    }

  private:
    UniqueFd fd_;
    bool held_ = false;
    std::string why_;
};

}  // namespace cl::platform
