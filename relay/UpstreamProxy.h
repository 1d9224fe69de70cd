// The upstream proxy the relay forwards to, shared by every connection thread.
// Replaced as a whole (an immutable value behind an atomic pointer), so a connection always
// takes a kind, a host, a port and credentials that belong together, without a lock on the
// relay path.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "relay/ProxyAddress.h"

namespace cl::relay {

// "Basic " and the base64 of "user:password" (RFC 7617).
std::string basicCredentials(std::string_view user, std::string_view password);

class UpstreamProxy {
  public:
    struct Address : ProxyAddress {
        // An HTTP or HTTPS proxy's Proxy-Authorization value, made once per set; "" without a
        // user.
        std::string authorization;
    };

    // The password comes from the caller (the keyring's owner); it is kept only here.
    void set(ProxyAddress address) {
        auto a = std::make_shared<Address>();
        static_cast<ProxyAddress&>(*a) = std::move(address);
        if (!a->user.empty()) a->authorization = basicCredentials(a->user, a->password);
        address_.store(std::move(a));
    }
    void set(std::string host, int port) {
        set(ProxyAddress{ProxyScheme::Http, {}, {}, std::move(host), port});
    }
    // One consistent copy; null before the first set.
    std::shared_ptr<const Address> get() const { return address_.load(); }

  private:
    std::atomic<std::shared_ptr<const Address>> address_;
};

}  // namespace cl::relay
