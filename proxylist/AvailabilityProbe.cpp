// The probe connects without blocking and polls in short slices, so a stop request ends it
// within one slice and the waiting thread can always join it. Name resolution (for a host
// that is not a dotted address) is the one step that cannot be interrupted: the resolver's
// own time-out bounds it.
#include "proxylist/AvailabilityProbe.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/net/Resolve.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {

namespace {

constexpr int kSliceMs = 100;

// A dotted address is used as it stands (no reverse lookup); a name gives its first address.
std::optional<in_addr> resolve(const std::string& host) {
    if (const auto dotted = platform::net::inetAddr(host)) return dotted;
    const auto entry = platform::net::hostByName(host);
    if (!entry) return std::nullopt;
    return entry->addresses.front();
}

class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

AvailabilityProbe::AvailabilityProbe(std::string address) : address_(std::move(address)) {}

AvailabilityProbe::~AvailabilityProbe() {
    stop_ = true;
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
    stop_ = true;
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
    const std::string host = hostOf(address_);
    const int port = portOf(address_);
    const auto addr = resolve(host);
    // A port beyond 16 bits would wrap to another port; it cannot be reached.
    if (!addr || port > 65535 || stop_) return finish(kProbeNotAvailable);

    Socket sock;
    if (sock.fd() < 0) return finish(kProbeNotAvailable);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr = *addr;
    if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return finish(kProbeAvailable);
    if (errno != EINPROGRESS) return finish(kProbeNotAvailable);

    pollfd pfd{sock.fd(), POLLOUT, 0};
    while (!stop_) {
        const int n = ::poll(&pfd, 1, kSliceMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
        return finish(err == 0 ? kProbeAvailable : kProbeNotAvailable);
    }
    finish(kProbeNotAvailable);
}

bool probeAvailable(const std::string& address, std::chrono::milliseconds bound) {
    AvailabilityProbe probe(address);
    probe.start();
    return probe.waitPassed(bound);
}

}  // namespace cl::proxylist
