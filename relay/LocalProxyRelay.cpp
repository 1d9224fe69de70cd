#include "relay/LocalProxyRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/UniqueFd.h"
#include "relay/ConnectionThreads.h"
#include "relay/DescriptorBudget.h"
#include "relay/LastDomainWriter.h"

namespace cl::relay {

// One Start's listener: its own socket and stop flag, so nothing of it outlives its Stop.
struct LocalProxyRelay::Run {
    std::shared_ptr<ListenerRun> listener;
};

LocalProxyRelay::LocalProxyRelay() : upstream_(std::make_shared<UpstreamProxy>()) {}

LocalProxyRelay::~LocalProxyRelay() {
    Stop();
    // The relay goes at program exit: the last host handed over is stored before the store is.
    LastDomainWriter::waitIdle(std::chrono::seconds(1));
}

bool LocalProxyRelay::Start(std::uint16_t localPort, const std::string& upstreamHost,
                            int upstreamPort) {
    return Start(localPort, ProxyAddress{ProxyScheme::Http, {}, {}, upstreamHost, upstreamPort});
}

bool LocalProxyRelay::Start(std::uint16_t localPort, const ProxyAddress& upstream) {
    Stop();
    DescriptorBudget::init();
    upstream_->set(upstream);
    localPort_ = localPort;
    lastError_ = 0;

    // Every interface only when the user allowed it: otherwise anyone on the network could use
    // the relay as an open proxy.
    const bool lan = core::RegDwordValue(core::settings::kAllowLanClients).Get() == 1;
    auto run = std::make_unique<Run>();
    platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int fd = socket.get();
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    // Lets a restart bind at once while connections of the last run linger in TIME_WAIT;
    // a port another socket listens on stays refused.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Accepted sockets inherit it: chunks are passed on as they come, none held back by
    // Nagle for an ACK.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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

    run->listener = std::make_shared<ListenerRun>(std::move(socket), upstream_);
    if (!ListenerRun::start(run->listener)) {
        lastError_ = errno;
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

bool LocalProxyRelay::SetUpstream(const ProxyAddress& upstream) {
    upstream_->set(upstream);
    return true;
}

void LocalProxyRelay::Stop() {
    running_.store(false, std::memory_order_release);
    if (!run_) return;
    run_->listener->stop();
    run_.reset();
}

int LocalProxyRelay::ActiveConnections() {
    return ConnectionThreads::active();
}

int LocalProxyRelay::ParkedThreads() {
    return ConnectionThreads::parked();
}

}  // namespace cl::relay
