#include "relay/LocalProxyRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/UniqueFd.h"
#include "relay/ConnectionThreads.h"
#include "relay/DescriptorBudget.h"
#include "relay/LastDomainWriter.h"
#include "relay/RelayConnection.h"

namespace cl::relay {

// One Start's listener: its own socket and stop flag, so nothing of it outlives its Stop.
struct LocalProxyRelay::Run {
    platform::UniqueFd fd;
    std::atomic<bool> stop{false};
    std::thread listener;
};

namespace {

using Clock = std::chrono::steady_clock;

void acceptLoop(int fd, const std::atomic<bool>& stop,
                const std::shared_ptr<const UpstreamProxy>& upstream) {
    // Held in reserve: when the process is out of descriptors after all, it makes room to
    // take the waiting connection off the queue and close it, instead of leaving it hanging.
    platform::UniqueFd spare(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (;;) {
        platform::UniqueFd conn(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        const Clock::time_point headDeadline = relayDeadline(
            Clock::now(), core::RegDwordValue(core::settings::kRelayHeadTimeOut).Get());
        if (stop.load(std::memory_order_acquire)) return;
        if (conn) {
            // Refused at once when its descriptors are not there: the browser may try again,
            // and the connections in progress keep theirs.
            DescriptorReservation fds =
                DescriptorReservation::take(DescriptorBudget::kPerConnection);
            if (!fds) continue;
            ConnectionThreads::dispatch({std::move(conn), std::move(fds), upstream, headDeadline});
            continue;
        }
        switch (errno) {
            case EMFILE:
            case ENFILE:
                if (spare) {
                    spare.reset();
                    platform::UniqueFd(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
                    spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                    break;
                }
                [[fallthrough]];
            case ENOBUFS:
            case ENOMEM:
                // Out of memory: give the connections a moment to end.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                break;
            case EBADF:
            case EINVAL:
            case ENOTSOCK:
                return;  // the socket is no longer listening
            default:
                break;  // a connection that failed before it was accepted
        }
    }
}

}  // namespace

LocalProxyRelay::LocalProxyRelay() : upstream_(std::make_shared<UpstreamProxy>()) {}

LocalProxyRelay::~LocalProxyRelay() {
    Stop();
    // The relay goes at program exit: the last host handed over is stored before the store is.
    LastDomainWriter::waitIdle(std::chrono::seconds(1));
}

bool LocalProxyRelay::Start(std::uint16_t localPort, const std::string& upstreamHost,
                            int upstreamPort) {
    Stop();
    DescriptorBudget::init();
    upstream_->set(upstreamHost, upstreamPort);
    localPort_ = localPort;
    lastError_ = 0;

    // Every interface only when the user allowed it: otherwise anyone on the network could use
    // the relay as an open proxy.
    const bool lan = core::RegDwordValue(core::settings::kAllowLanClients).Get() == 1;
    auto run = std::make_unique<Run>();
    run->fd = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int fd = run->fd.get();
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    // Lets a restart bind at once while connections of the last run linger in TIME_WAIT;
    // a port another socket listens on stays refused.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(localPort);
    addr.sin_addr.s_addr = htonl(lan ? INADDR_ANY : INADDR_LOOPBACK);
    // A burst of browser connections must wait in the queue, not in SYN retries.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        lastError_ = errno;
        return false;
    }
    if (localPort == 0) {
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            lastError_ = errno;
            return false;
        }
        localPort_ = ntohs(addr.sin_port);
    }

    try {
        run->listener = std::thread(acceptLoop, fd, std::cref(run->stop),
                                    std::shared_ptr<const UpstreamProxy>(upstream_));
    } catch (const std::system_error& e) {
        lastError_ = e.code().value();
        return false;
    }
    run_ = std::move(run);
    running_.store(true, std::memory_order_release);
    return true;
}

bool LocalProxyRelay::SetUpstream(const std::string& upstreamHost, int upstreamPort) {
    upstream_->set(upstreamHost, upstreamPort);
    return true;
}

void LocalProxyRelay::Stop() {
    running_.store(false, std::memory_order_release);
    if (!run_) return;
    run_->stop.store(true, std::memory_order_release);
    // Wakes the blocked accept with an error; the listener sees its stop flag and returns.
    ::shutdown(run_->fd.get(), SHUT_RDWR);
    if (run_->listener.joinable()) run_->listener.join();
    run_.reset();
}

int LocalProxyRelay::ActiveConnections() {
    return ConnectionThreads::active();
}

int LocalProxyRelay::ParkedThreads() {
    return ConnectionThreads::parked();
}

}  // namespace cl::relay
