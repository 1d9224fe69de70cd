// The relay's share of this process's file descriptors. Every accepted browser connection
// reserves the two sockets it needs before it is handed on, and the pipes of the splice path
// are taken only while the share allows, so a connection in progress never fails for want
// of a descriptor: when they run short, new connections are refused at accept instead.
#pragma once

#include <cstddef>

namespace cl::relay {

class DescriptorBudget {
  public:
    // A browser socket and its upstream socket.
    static constexpr int kPerConnection = 2;

    // Once per process: raises the soft descriptor limit to the hard one and sizes the share
    // from it, leaving room for what the rest of the process opens.
    static void init();
    // False when taking `count` more would exceed the share.
    static bool tryAcquire(int count);
    static void release(int count);
    static long inUse();
};

// `count` descriptors of the budget, given back when it goes.
class DescriptorReservation {
  public:
    DescriptorReservation() = default;
    static DescriptorReservation take(int count) {
        return DescriptorBudget::tryAcquire(count) ? DescriptorReservation(count)
                                                   : DescriptorReservation();
    }
    ~DescriptorReservation() {
        if (count_ > 0) DescriptorBudget::release(count_);
    }
    DescriptorReservation(DescriptorReservation&& o) noexcept : count_(o.count_) { o.count_ = 0; }
    DescriptorReservation& operator=(DescriptorReservation&& o) noexcept {
        if (this != &o) {
            if (count_ > 0) DescriptorBudget::release(count_);
            count_ = o.count_;
            o.count_ = 0;
        }
        return *this;
    }
    explicit operator bool() const { return count_ > 0; }

  private:
    explicit DescriptorReservation(int count) : count_(count) {}
    int count_ = 0;
};

}  // namespace cl::relay
