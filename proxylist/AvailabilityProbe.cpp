// The probe connects without blocking and its wait also watches the stop token, so a stop
// request ends it at once. The name lookup is the one step that cannot be interrupted: the waiting
// side stops waiting at its bound and leaves a thread still in the lookup to finish alone.
#include "proxylist/AvailabilityProbe.h"

#include <netinet/in.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/StopToken.h"
#include "platform/net/Connect.h"
#include "platform/net/Resolve.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {

// Everything the probe's thread touches; the thread holds its own reference.
struct AvailabilityProbe::State {
    std::string address;
    Resolver resolver;
    std::mutex mutex;
    std::condition_variable done;
    std::string result;
    bool resolving = false;
    core::StopToken stop;

    // The first result stays: a late answer after the bound changes nothing.
    void finish(const char* text) {
        std::lock_guard lock(mutex);
        if (result.empty()) result = text;
        done.notify_all();
    }
};

namespace {

std::optional<in_addr> systemLookup(const std::string& host) {
    const auto entry = platform::net::hostByName(host);
    if (!entry) return std::nullopt;
    return entry->addresses.front();
}

void run(AvailabilityProbe::State& st) {
    const std::string host = hostOf(st.address);
    const int port = portOf(st.address);
    // A dotted address is used as it stands (no reverse lookup); a name gives its first address.
    auto addr = platform::net::inetAddr(host);
    if (!addr) {
        {
            std::lock_guard lock(st.mutex);
            st.resolving = true;
        }
        addr = st.resolver ? st.resolver(host) : systemLookup(host);
        std::lock_guard lock(st.mutex);
        st.resolving = false;
    }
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

// Stops the probe's thread: joined when it is connecting (the stop wakes its wait), detached
// when it is still in the name lookup.
void AvailabilityProbe::release() {
    if (!thread_.joinable()) return;
    bool lookingUp = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop.requestStop();
        lookingUp = state_->resolving;
    }
    if (lookingUp)
        thread_.detach();
    else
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
