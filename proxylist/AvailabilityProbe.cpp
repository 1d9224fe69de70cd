// The probe connects without blocking and its wait also watches the stop token, so a stop
// request ends it at once and the waiting thread can always join it. Name resolution (for a host
// that is not a dotted address) is the one step that cannot be interrupted: the resolver's
// own time-out bounds it.
#include "proxylist/AvailabilityProbe.h"

#include "platform/net/Address.h"
#include "platform/net/Connect.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {

AvailabilityProbe::AvailabilityProbe(std::string address) : address_(std::move(address)) {}

AvailabilityProbe::~AvailabilityProbe() {
    stop_.requestStop();
    if (thread_.joinable()) thread_.join();
}

void AvailabilityProbe::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
}

bool AvailabilityProbe::waitPassed(std::chrono::milliseconds bound) {
    {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, bound, [this] { return !result_.empty(); });
    }
    stop_.requestStop();
    if (thread_.joinable()) thread_.join();
    const std::string r = result();
    return !r.empty() && r != kProbeNotAvailable;
}

std::string AvailabilityProbe::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void AvailabilityProbe::finish(const char* text) {
    std::lock_guard lock(mutex_);
    result_ = text;
    done_.notify_all();
}

void AvailabilityProbe::run() {
    // A port beyond 16 bits would wrap to another port; it cannot be reached.
    const auto target = platform::net::endpoint(hostOf(address_), portOf(address_));
    if (!target || stop_.stopped()) return finish(kProbeNotAvailable);
    platform::net::TcpSocket sock;
    const auto ms =
        platform::net::timedConnect(sock, *target, std::chrono::milliseconds(-1), stop_.wakeFd());
    finish(ms ? kProbeAvailable : kProbeNotAvailable);
}

bool probeAvailable(const std::string& address, std::chrono::milliseconds bound) {
    AvailabilityProbe probe(address);
    probe.start();
    return probe.waitPassed(bound);
}

}  // namespace cl::proxylist
