// The upstream proxy address the relay forwards to, shared by every connection thread.
// Replaced as a whole (an immutable pair behind an atomic pointer), so a connection always
// takes a host and a port that belong together, without a lock on the relay path.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace cl::relay {

class UpstreamProxy {
  public:
    struct Address {
        std::string host;  // dotted IPv4 address or host name
        int port = 0;
    };

    void set(std::string host, int port) {
        address_.store(std::make_shared<const Address>(Address{std::move(host), port}));
    }
    // One consistent copy; null before the first set.
    std::shared_ptr<const Address> get() const { return address_.load(); }

  private:
    std::atomic<std::shared_ptr<const Address>> address_;
};

}  // namespace cl::relay
