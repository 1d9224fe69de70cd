// A 64-bit counter in a small shared memory file, bumped by every registry write of any
// process of the prefix. Reading it costs one atomic load.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace cl::platform {

class SharedCounter {
  public:
    // The counter in run/<name>. Its blocks are allocated before it is mapped, so a full file
    // system refuses it here instead of faulting (SIGBUS) at the first bump.
    explicit SharedCounter(std::string_view runName);
    ~SharedCounter();
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    bool valid() const { return word_ != nullptr; }
    // When not valid: which file and what is wrong with it.
    const std::string& why() const { return why_; }
    std::uint64_t load() const {
        return word_ ? std::atomic_ref<std::uint64_t>(*word_).load(std::memory_order_acquire) : 0;
    }
    void bump() {
        if (word_) std::atomic_ref<std::uint64_t>(*word_).fetch_add(1, std::memory_order_acq_rel);
    }

  private:
    std::uint64_t* word_ = nullptr;
    std::string why_;
};

}  // namespace cl::platform
