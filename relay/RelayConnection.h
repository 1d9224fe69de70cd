// One browser connection of the relay: reads the request head, rewrites it, connects to the
// upstream proxy and relays both directions with half-close, filtering the answer of a plain
// request chunk by chunk. Runs on its own detached thread with a small stack; it takes its
// transfer buffer only once the browser has sent something.
#pragma once

#include <atomic>
#include <memory>

#include "relay/UpstreamProxy.h"

namespace cl::relay {

class RelayConnection {
  public:
    // Takes ownership of browserFd; false (and the socket closed) when no thread could start.
    static bool spawn(int browserFd, std::shared_ptr<const UpstreamProxy> upstream);
    static int active() { return active_.load(std::memory_order_relaxed); }

  private:
    RelayConnection(int browserFd, std::shared_ptr<const UpstreamProxy> upstream);
    ~RelayConnection();
    static void* threadMain(void* self);
    void run();
    int connectUpstream();
    void pump(const char* request, std::size_t requestSize, char* buffer, bool filterAnswer);

    int browser_;
    int upstream_ = -1;
    std::shared_ptr<const UpstreamProxy> proxy_;
    static std::atomic<int> active_;
};

}  // namespace cl::relay
