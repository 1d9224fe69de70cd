// Requests per client address per minute, counted in fixed one-minute windows. Bounded: past
// kMaxClients addresses the counts of earlier windows go, then all (a flood of addresses
// resets the counts rather than filling the memory).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cl::webserver {

class RateLimit {
  public:
    static constexpr std::size_t kMaxClients = 100000;

    explicit RateLimit(int perMinute) : perMinute_(perMinute) {}
    // False when address already made perMinute requests in this minute.
    bool allow(const std::string& address,
               std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  private:
    struct Count {
        std::int64_t window = 0;
        int requests = 0;
    };
    int perMinute_;
    std::mutex mutex_;
    std::unordered_map<std::string, Count> counts_;
};

}  // namespace cl::webserver
