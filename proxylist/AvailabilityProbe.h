// The rotation's availability probe: one TCP connect to a proxy address on a thread of its
// own. The caller waits a bounded time; the probe then stops and its thread is joined, so
// no probe is ever left running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/StopToken.h"

namespace cl::proxylist {

inline constexpr const char* kProbeAvailable = "Available";
inline constexpr const char* kProbeNotAvailable = "N";
inline constexpr std::chrono::milliseconds kProbeBound{5000};

class AvailabilityProbe {
  public:
    // address: host ":" port; the host a dotted IPv4 address (used as it stands) or a name
    // (its first IPv4 address).
    explicit AvailabilityProbe(std::string address);
    ~AvailabilityProbe();
    AvailabilityProbe(const AvailabilityProbe&) = delete;
    AvailabilityProbe& operator=(const AvailabilityProbe&) = delete;

    void start();
    // Waits until the probe answers or bound has passed, then stops the probe and joins its
    // thread. True when the proxy accepted the connection in time.
    bool waitPassed(std::chrono::milliseconds bound);
    // "" while running, then "Available" or "N".
    std::string result() const;

  private:
    void run();
    void finish(const char* text);

    std::string address_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::string result_;
    core::StopToken stop_;
};

// Starts a probe, waits for it within bound and joins it.
bool probeAvailable(const std::string& address, std::chrono::milliseconds bound = kProbeBound);

}  // namespace cl::proxylist
