// The rotation's availability probe: one TCP connect to a proxy address on a thread of its
// own, name lookup included. The caller waits a bounded time; the probe then stops and is
// joined. A name lookup still running then (it cannot be cut) is given up and left to end on
// its own thread, touching only the state it shares with nobody but that thread.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace cl::proxylist {

inline constexpr const char* kProbeAvailable = "Available";
inline constexpr const char* kProbeNotAvailable = "N";
inline constexpr std::chrono::milliseconds kProbeBound{5000};

class AvailabilityProbe {
  public:
    // The first IPv4 address of a host name; nullopt when it has none.
    using Resolver = std::function<std::optional<in_addr>(const std::string& host)>;

    // address: host ":" port; the host a dotted IPv4 address (used as it stands) or a name,
    // looked up with resolver (the system's lookup when none is given).
    explicit AvailabilityProbe(std::string address, Resolver resolver = {});
    ~AvailabilityProbe();
    AvailabilityProbe(const AvailabilityProbe&) = delete;
    AvailabilityProbe& operator=(const AvailabilityProbe&) = delete;

    void start();
    // Waits until the probe answers or bound has passed, then stops the probe. True when the
    // proxy accepted the connection in time; a probe without an answer by then failed ("N").
    bool waitPassed(std::chrono::milliseconds bound);
    // "" while running, then "Available" or "N".
    std::string result() const;

    struct State;

  private:
    void release();

    std::shared_ptr<State> state_;
    std::thread thread_;
};

// Starts a probe, waits for it within bound and stops it.
bool probeAvailable(const std::string& address, std::chrono::milliseconds bound = kProbeBound);

}  // namespace cl::proxylist
