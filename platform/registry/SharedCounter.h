// A 64-bit counter in a small shared memory file, bumped by every registry write of any
// process of the prefix. Reading it costs one atomic load.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace cl::platform {

class SharedCounter {
  public:
    explicit SharedCounter(const std::string& path);
    ~SharedCounter();
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    bool valid() const { return word_ != nullptr; }
    std::uint64_t load() const {
        return word_ ? std::atomic_ref<std::uint64_t>(*word_).load(std::memory_order_acquire) : 0;
    }
    void bump() {
        if (word_) std::atomic_ref<std::uint64_t>(*word_).fetch_add(1, std::memory_order_acq_rel);
    }

  private:
    std::uint64_t* word_ = nullptr;
};

}  // namespace cl::platform
