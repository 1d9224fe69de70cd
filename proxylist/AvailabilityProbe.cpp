// The probe connects without blocking and its wait also watches the stop token, so a stop
// request ends it at once. The name lookup is the one step that cannot be interrupted: the probe
// gives it up on a stop and leaves it to finish alone on its own thread.
#include "proxylist/AvailabilityProbe.h"

#include <netinet/in.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/StopToken.h"
#include "platform/net/Address.h"
#include "platform/net/Connect.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {

// Everything the probe's thread touches; the thread holds its own reference.
struct AvailabilityProbe::State {
    std::string address;
    Resolver resolver;
    std::mutex mutex;
    std::condition_variable done;
    std::string result;
    core::StopToken stop;

    // The first result stays: a late answer after the bound changes nothing.
    void finish(const char* text) {
        std::lock_guard lock(mutex);
        if (result.empty()) result = text;
        done.notify_all();
    }
};

namespace {

void run(AvailabilityProbe::State& st) {
    const std::string host = hostOf(st.address);
    const int port = portOf(st.address);
    // A dotted address is used as it stands (no reverse lookup); a name gives its first address.
    const auto addr = platform::net::resolveFirstUnlessWoken(host, st.stop.wakeFd(), st.resolver);
    // A port beyond 16 bits would wrap to another port; it cannot be reached.
    if (!addr || port > 65535 || st.stop.stopped()) return st.finish(kProbeNotAvailable);

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr = *addr;
    platform::net::TcpSocket sock;
    const auto ms =
        platform::net::timedConnect(sock, sa, std::chrono::milliseconds(-1), st.stop.wakeFd());
    st.finish(ms ? kProbeAvailable : kProbeNotAvailable);
}

}  // namespace

AvailabilityProbe::AvailabilityProbe(std::string address, Resolver resolver)
    : state_(std::make_shared<State>()) {
    state_->address = std::move(address);
    state_->resolver = std::move(resolver);
}

AvailabilityProbe::~AvailabilityProbe() {
    release();
}

void AvailabilityProbe::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([st = state_] { run(*st); });
}

// Stops the probe's thread and joins it: the stop wakes its wait, in the lookup as in the connect.
void AvailabilityProbe::release() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop.requestStop();
    }
    thread_.join();
}

bool AvailabilityProbe::waitPassed(std::chrono::milliseconds bound) {
    {
        std::unique_lock lock(state_->mutex);
        state_->done.wait_for(lock, bound, [this] { return !state_->result.empty(); });
        if (state_->result.empty()) state_->result = kProbeNotAvailable;
    }
    release();
    const std::string r = result();
    return r != kProbeNotAvailable;
}

std::string AvailabilityProbe::result() const {
    std::lock_guard lock(state_->mutex);
    return state_->result;
}

bool probeAvailable(const std::string& address, std::chrono::milliseconds bound) {
    AvailabilityProbe probe(address);
    probe.start();
    return probe.waitPassed(bound);
}

}  // namespace cl::proxylist
