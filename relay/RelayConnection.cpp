#include "relay/RelayConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/net/Resolve.h"
#include "relay/RequestHead.h"
#include "relay/ResponseFilter.h"

namespace cl::relay {
namespace {

// Enough for resolving a name and a registry write; the buffer lives on the heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackSize = 1024 * 1024;
#else
constexpr std::size_t kStackSize = 128 * 1024;
#endif

// One allocation per connection: the browser-to-proxy area (which first holds the head),
// then the proxy-to-browser area.
constexpr std::size_t kAreaSize = kTransferBufferSize + 1;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        fd = -1;
    }
}

void setNoDelay(int fd) {
    // Chunks are passed on as they come; Nagle would hold a small one back for an ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool wouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

// One direction of the relay: bytes read from `from` wait in `out` (or, moved without a copy,
// in the pipe) until `to` took them.
struct Direction {
    int from = -1;
    int to = -1;
    char* area = nullptr;
    bool filter = false;
    const char* out = nullptr;
    std::size_t outLen = 0;
    bool eof = false;       // `from` has ended its side
    bool shutSent = false;  // and that end was passed on to `to`
    // While no filter applies, a chunk goes through a pipe by splice(): the same chunk size and
    // one send per chunk, but the bytes never enter this process.
    int pipeRead = -1;
    int pipeWrite = -1;
    std::size_t inPipe = 0;
    bool noSplice = false;

    Direction(int from_, int to_, char* area_, bool filter_, const char* out_ = nullptr,
              std::size_t outLen_ = 0)
        : from(from_), to(to_), area(area_), filter(filter_), out(out_), outLen(outLen_) {}
    ~Direction() {
        if (pipeRead >= 0) ::close(pipeRead);
        if (pipeWrite >= 0) ::close(pipeWrite);
    }
    Direction(const Direction&) = delete;
    Direction& operator=(const Direction&) = delete;

    bool done() const { return shutSent; }
    // A direction that failed is given up; the other one may still finish.
    void abandon() {
        outLen = 0;
        inPipe = 0;
        eof = shutSent = true;
    }
    bool wantsRead() const { return !eof && outLen == 0 && inPipe == 0; }
    bool wantsWrite() const { return outLen > 0 || inPipe > 0; }

    bool canSplice() {
        if (noSplice) return false;
        // The filter's switches are read for every chunk, as the copying path does.
        if (filter && ResponseFilterActive()) return false;
        if (pipeRead < 0) {
            int fds[2];
            if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
                noSplice = true;
                return false;
            }
            pipeRead = fds[0];
            pipeWrite = fds[1];
        }
        return true;
    }

    // Moves what it can without blocking; false on a fatal error of either socket.
    bool progress() {
        for (int round = 0; round < 16; ++round) {
            if (outLen > 0) {
                const ssize_t n = ::send(to, out, outLen, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return wouldBlock(errno);
                }
                out += n;
                outLen -= static_cast<std::size_t>(n);
                if (outLen > 0) return true;  // the peer's window is full
            }
            if (inPipe > 0) {
                const ssize_t n = ::splice(pipeRead, nullptr, to, nullptr, inPipe,
                                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return wouldBlock(errno);
                }
                inPipe -= static_cast<std::size_t>(n);
                if (inPipe > 0) return true;
            }
            if (eof) {
                if (!shutSent) {
                    ::shutdown(to, SHUT_WR);  // half-close: pass the end on
                    shutSent = true;
                }
                return true;
            }
            if (canSplice()) {
                const ssize_t n = ::splice(from, nullptr, pipeWrite, nullptr, kTransferBufferSize,
                                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EINVAL) {  // a socket that cannot splice: copy instead
                        noSplice = true;
                        continue;
                    }
                    return wouldBlock(errno);
                }
                if (n == 0) eof = true;
                inPipe = static_cast<std::size_t>(n);
                continue;
            }
            const ssize_t n = ::recv(from, area, kTransferBufferSize, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                return wouldBlock(errno);
            }
            if (n == 0) {
                eof = true;
                continue;
            }
            const std::size_t len = static_cast<std::size_t>(n);
            area[len] = '\0';
            outLen = filter ? ResponseFilter(area, len) : len;
            out = area;
        }
        return true;
    }
};

short interest(const Direction& reads, const Direction& writes) {
    short ev = 0;
    if (reads.wantsRead()) ev |= POLLIN;
    if (writes.wantsWrite()) ev |= POLLOUT;
    return ev;
}

}  // namespace

std::atomic<int> RelayConnection::active_{0};

RelayConnection::RelayConnection(int browserFd, std::shared_ptr<const UpstreamProxy> upstream)
    : browser_(browserFd), proxy_(std::move(upstream)) {
    active_.fetch_add(1, std::memory_order_relaxed);
}

RelayConnection::~RelayConnection() {
    closeFd(upstream_);
    closeFd(browser_);
    active_.fetch_sub(1, std::memory_order_relaxed);
}

bool RelayConnection::spawn(int browserFd, std::shared_ptr<const UpstreamProxy> upstream) {
    auto* conn = new RelayConnection(browserFd, std::move(upstream));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    const int rc = pthread_create(&tid, &attr, &RelayConnection::threadMain, conn);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete conn;
        return false;
    }
    return true;
}

void* RelayConnection::threadMain(void* self) {
    // splice() into a socket the peer has closed raises SIGPIPE (it has no MSG_NOSIGNAL);
    // blocked here, it stays with this thread and goes with it, and the call fails with EPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    auto* conn = static_cast<RelayConnection*>(self);
    conn->run();
    delete conn;
    return nullptr;
}

void RelayConnection::run() {
    setNoDelay(browser_);
    // An idle browser connection costs its thread only: the buffer comes with the first byte.
    pollfd first{browser_, POLLIN, 0};
    while (::poll(&first, 1, -1) < 0)
        if (errno != EINTR) return;

    std::unique_ptr<char[]> buffer(new char[2 * kAreaSize]);
    char* const head = buffer.get();

    // The head may arrive in several segments: read until its empty line, or refuse it when
    // it does not fit, or when the browser ends or errs before it is complete.
    std::size_t got = 0;
    HeadScan scan;
    for (;;) {
        const ssize_t n = ::recv(browser_, head + got, kTransferBufferSize - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const std::size_t before = got;
        got += static_cast<std::size_t>(n);
        scan = scanHead(head, got, before);
        if (scan.status == HeadStatus::Complete) break;
        if (scan.status == HeadStatus::TooLarge) return;
    }

    RewrittenRequest req = rewriteRequest(std::string_view(head, scan.headEnd));
    if (!req.ok) return;
    core::RegStringValue(core::settings::kLastDomain).Set(req.requestedHost);

    upstream_ = connectUpstream();
    if (upstream_ < 0) return;

    // Body bytes that came with the head follow the rebuilt head in the same send.
    req.text.append(head + scan.headEnd, got - scan.headEnd);
    pump(req.text.data(), req.text.size(), buffer.get(), !req.isConnect);
}

int RelayConnection::connectUpstream() {
    const std::shared_ptr<const UpstreamProxy::Address> proxy = proxy_->get();
    if (!proxy || proxy->port <= 0 || proxy->port > 65535) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(proxy->port));
    // A dotted address is used as it is; a name takes its first IPv4 address.
    if (const auto dotted = platform::net::inetAddr(proxy->host)) {
        addr.sin_addr = *dotted;
    } else {
        const auto entry = platform::net::hostByName(proxy->host);
        if (!entry) return -1;
        addr.sin_addr = entry->addresses.front();
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        return -1;
    }
    setNoDelay(fd);
    return fd;
}

void RelayConnection::pump(const char* request, std::size_t requestSize, char* buffer,
                           bool filterAnswer) {
    // Non-blocking from here on, so a splice never waits on a socket.
    for (int fd : {browser_, upstream_})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    Direction up(browser_, upstream_, buffer, false, request, requestSize);
    Direction down(upstream_, browser_, buffer + kAreaSize, filterAnswer);
    for (;;) {
        // A refused upload (the proxy stopped reading) must not cost the browser the answer.
        if (!up.progress()) up.abandon();
        if (!down.progress()) return;
        // The answer of a plain request ends the exchange (it was sent with
        // "Connection: close"); a tunnel ends when both sides have ended.
        if (down.done() && (filterAnswer || up.done())) return;
        pollfd fds[2] = {{browser_, interest(up, down), 0}, {upstream_, interest(down, up), 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (const pollfd& p : fds) {
            if (p.revents & (POLLERR | POLLNVAL)) return;
            // A hang-up on a socket nothing waits for would wake every poll: the peer is gone.
            if ((p.revents & POLLHUP) && p.events == 0) return;
        }
    }
}

}  // namespace cl::relay
