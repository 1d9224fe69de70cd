// A named mutex as the single-instance guards use it: creating one tells whether another
// holder of the same name exists in the prefix. It lives as a lock file in the prefix's run/
// folder; every holder keeps a shared lock on it for its life, so the name exists exactly
// while some process holds it, and a crashed holder leaves nothing behind.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

class NamedMutex {
  public:
    // Opens (creating when needed) the mutex of this name and holds it until destroyed.
    explicit NamedMutex(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the run/ folder or the lock could not be used.
    bool valid() const { return fd_.valid(); }
    // When not valid: which file and what is wrong with it.
    const std::string& why() const { return why_; }
    // True when another holder (in this or another process) had the name already.
    bool alreadyExisted() const { return existed_; }

  private:
    UniqueFd fd_;
    bool existed_ = false;
    std::string why_;
};

}  // namespace cl::platform
