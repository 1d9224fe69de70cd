// Test helpers around the service control: a guard that stops a service the test started
// (so no test leaves one running), a wait for a status text, and a wait for any condition.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "platform/services/Services.h"

namespace cl::test {

class ServiceGuard {
  public:
    explicit ServiceGuard(std::string name) : name_(std::move(name)) {}
    ~ServiceGuard() { platform::Services::stop(name_, std::chrono::seconds(2)); }
    ServiceGuard(const ServiceGuard&) = delete;
    ServiceGuard& operator=(const ServiceGuard&) = delete;

  private:
    std::string name_;
};

// True once pred holds (checked every 20 ms, up to timeout).
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True once the service shows status (waits up to timeout).
inline bool waitForStatus(const std::string& name, const std::string& status,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (platform::Services::status(name) != status) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace cl::test
