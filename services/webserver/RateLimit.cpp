/*
 * Counts each address's requests within the current whole minute of the steady clock and refuses
 * those beyond perMinute_. One mutex guards the shared table.
 */
#include "services/webserver/RateLimit.h"

namespace cl::webserver {

bool RateLimit::allow(const std::string& address, std::chrono::steady_clock::time_point now) {
    // A limit of 0 or below turns counting off.
    if (perMinute_ <= 0) return true;
    const std::int64_t window =
        std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    if (counts_.size() >= kMaxClients && !counts_.count(address)) {
        std::erase_if(counts_, [&](const auto& kv) { return kv.second.window != window; });
        if (counts_.size() >= kMaxClients) counts_.clear();
    }
    Count& c = counts_[address];
    if (c.window != window) c = {window, 0};
    // The check comes before the increment, so with perMinute_ 2 the third request in a minute is
    // refused and refused requests add nothing.
    if (c.requests >= perMinute_) return false;
    ++c.requests;
    return true;
}

}  // namespace cl::webserver
