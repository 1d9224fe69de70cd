// An exclusive claim on a name among the processes of one prefix: at most one holder at a
// time, the claim held for the holder's life and dropped by the kernel with it, so a crash
// leaves nothing claimed. The holder leaves a line saying who it is, for the others to name it.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

class ExclusiveClaim {
  public:
    // Tries once, without waiting. holder: the line the others read while this one holds it.
    ExclusiveClaim(std::string_view name, std::string_view holder);
    ~ExclusiveClaim();
    ExclusiveClaim(const ExclusiveClaim&) = delete;
    ExclusiveClaim& operator=(const ExclusiveClaim&) = delete;

    bool held() const { return fd_.valid(); }
    // When not held: the line of the one that holds it ("" when it cannot be read yet).
    const std::string& holder() const { return holder_; }
    // When not held because the claim's file cannot be used (nobody holds it): which file
    // and what is wrong with it. Empty when another holder has the claim.
    const std::string& why() const { return why_; }

  private:
    UniqueFd fd_;
    std::string holder_;
    std::string why_;
};

}  // namespace cl::platform
