#include "relay/RelayConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/net/Address.h"
#include "platform/net/Resolve.h"
#include "relay/AnswerHead.h"
#include "relay/ChunkedBody.h"
#include "relay/LastDomainWriter.h"
#include "relay/ProxyKind.h"
#include "relay/RequestHead.h"
#include "relay/ResponseFilter.h"
#include "relay/SocksRequest.h"
#include "relay/UpstreamTls.h"

namespace cl::relay {
namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

constexpr std::size_t kAreaSize = kTransferBufferSize + 1;
static_assert(RelayConnection::kBufferSize == 2 * kAreaSize);
// After the answer of a plain request has ended, how long the browser may take to close
// its side; what it sends meanwhile is read and dropped, so the close is not a reset that
// could cost it the end of the answer.
constexpr std::chrono::milliseconds kLinger{2000};

void setNoDelay(int fd) {
    // Chunks are passed on as they come; Nagle would hold a small one back for an ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Closes with a reset (RST) instead of an orderly end, so the peer knows the stream broke.
void resetFd(UniqueFd& fd) {
    if (!fd) return;
    const linger abort{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    fd.reset();
}

bool wouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

int msUntil(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 1 << 30));
}

enum class Step { Ok, FromFailed, ToFailed };

// SSL_write and SSL_read in the shape of send and recv: -1 with EAGAIN while the session
// waits on the socket, another errno when it failed.
ssize_t tlsWrite(SSL* ssl, const char* data, std::size_t size) {
    const int r = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    if (r > 0) return r;
    const int e = SSL_get_error(ssl, r);
    ERR_clear_error();
    errno = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? EAGAIN : EPIPE;
    return -1;
}

ssize_t tlsRead(SSL* ssl, char* into, std::size_t room) {
    const int r = SSL_read(ssl, into, static_cast<int>(std::min<std::size_t>(room, INT_MAX)));
    if (r > 0) return r;
    const int e = SSL_get_error(ssl, r);
    ERR_clear_error();
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    errno = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? EAGAIN : ECONNRESET;
    return -1;
}

// What the browser direction of a plain request passes on: only the declared body.
enum class UpMode {
    Tunnel,   // everything, and the end too
    Length,   // `left` more bytes of the body
    Chunked,  // up to the end of the chunked body
    Discard,  // the request is complete: read and drop whatever follows
};

// One direction of the relay: bytes read from `from` wait in `pre`, `out` or (moved without
// a copy) the pipe until `to` took them.
struct Direction {
    int from;
    int to;
    char* area;
    std::string pre;  // a rebuilt head, sent before anything else
    std::size_t preSent = 0;
    const char* out = nullptr;
    std::size_t outLen = 0;
    bool eof = false;         // `from` has ended its side
    bool passEnd = true;      // pass that end on to `to` (a tunnel does; a plain request not)
    bool endByClose = false;  // `to` is closed right after the end: the close passes it on
    bool shutSent = false;    // the end was passed on (or is never to be)
    // Reads are tried only when poll said `from` is readable and no read since found it empty.
    bool readable = false;
    bool peerEnded = false;  // poll saw `from`'s end (without an error)
    bool endNext = false;    // a short read after that took the last bytes: the end is next
    // TCP_NODELAY for `to` is set before its second send: a single send never waits on Nagle.
    bool lazyNoDelay = false;
    int sends = 0;
    bool filter = false;  // the answer of a plain request goes through the ResponseFilter
    std::uint64_t moved = 0;

    // Answer direction of a plain request: its head is read and marked "Connection: close".
    bool answerHead = false;
    std::size_t headHave = 0;  // bytes of the head read into area
    // Answer direction of a tunnel: its first bytes are looked at once, as a plain answer's head.
    bool firstCheck = false;
    // The upstream's answer was no HTTP: the browser gets a 502 naming `upstream` instead.
    bool refused = false;
    const UpstreamProxy::Address* upstream = nullptr;
    // An HTTPS proxy's session: what goes `to` it, or comes `from` it, passes through TLS.
    SSL* tlsTo = nullptr;
    SSL* tlsFrom = nullptr;

    // Browser direction of a plain request.
    UpMode mode = UpMode::Tunnel;
    std::uint64_t left = 0;
    ChunkedBody chunked;

    // While no filter or framing applies, a chunk goes through a pipe by splice(): the same
    // chunk size and one send per chunk, but the bytes never enter this process.
    UniqueFd pipeRead, pipeWrite;
    DescriptorReservation pipeDescriptors;
    std::size_t inPipe = 0;
    bool noSplice = false;
    // Pipes are made only once a read filled the whole buffer: a small answer or a quiet
    // tunnel never pays for them.
    bool bulk = false;

    Direction(int from_, int to_, char* area_) : from(from_), to(to_), area(area_) {}

    bool done() const { return eof && shutSent && !wantsWrite(); }
    bool wantsRead() const { return !eof && outLen == 0 && inPipe == 0 && preSent == pre.size(); }
    bool wantsWrite() const { return preSent < pre.size() || outLen > 0 || inPipe > 0; }
    // Nothing read is passed on any more; reading goes on so the close stays orderly.
    void dropRest() {
        mode = UpMode::Discard;
        outLen = 0;
        inPipe = 0;
        pre.clear();
        preSent = 0;
    }

    bool canSplice() {
        if (noSplice || answerHead || !bulk || tlsTo || tlsFrom) return false;
        if (mode == UpMode::Chunked || mode == UpMode::Discard) return false;
        // The filter's switches are read for every chunk, as the copying path does.
        if (filter && ResponseFilterActive()) return false;
        if (!pipeRead) {
            pipeDescriptors = DescriptorReservation::take(2);
            int fds[2];
            if (!pipeDescriptors || ::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
                pipeDescriptors = DescriptorReservation();
                noSplice = true;
                return false;
            }
            pipeRead.reset(fds[0]);
            pipeWrite.reset(fds[1]);
        }
        return true;
    }

    std::size_t readLimit() const {
        return mode == UpMode::Length
                   ? static_cast<std::size_t>(std::min<std::uint64_t>(left, kTransferBufferSize))
                   : kTransferBufferSize;
    }

    // Bytes just read into area[0, n): what of them goes on, and in what form.
    void took(std::size_t n) {
        switch (mode) {
            case UpMode::Tunnel:
                break;
            case UpMode::Length:
                left -= n;
                if (left == 0) mode = UpMode::Discard;
                break;
            case UpMode::Chunked: {
                const std::size_t body = chunked.consume(area, n);
                if (chunked.done()) mode = UpMode::Discard;
                n = body;
                break;
            }
            case UpMode::Discard:
                n = 0;
                break;
        }
        area[n] = '\0';
        outLen = filter ? ResponseFilter(area, n) : n;
        out = area;
    }

    // The upstream answered something that is no HTTP (a SOCKS reply, TLS, garbage): the
    // browser gets a 502 that says what the proxy is, and nothing of the upstream's bytes.
    void refuse(std::string_view first) {
        refuseWith(notHttpAnswer(upstream ? formatProxyAddress(*upstream) : std::string(),
                                 judgeAnswer(first)));
    }

    // The browser gets `page` and nothing of the upstream.
    void refuseWith(std::string page) {
        pre = std::move(page);
        preSent = 0;
        out = nullptr;
        outLen = 0;
        headHave = 0;
        answerHead = false;
        firstCheck = false;
        mode = UpMode::Discard;
        eof = true;
        refused = true;
    }

    // The answer's head, read into area until its empty line; interim (1xx) heads pass as
    // they are. An answer whose head does not fit passes unchanged; one that does not even
    // begin like HTTP is refused.
    void tookHead(std::size_t n) {
        std::size_t searched = headHave;
        headHave += n;
        for (;;) {
            const HeadScan scan = scanHead(area, headHave, searched, kTransferBufferSize);
            if (scan.status == HeadStatus::Incomplete && !eof &&
                std::memcmp(area, "HTTP/1.", std::min<std::size_t>(headHave, 7)) == 0)
                return;  // read more
            const int status = scan.status == HeadStatus::Complete
                                   ? answerStatus(std::string_view(area, scan.headEnd))
                                   : -1;
            if (status < 0 && !startsLikeHttp(std::string_view(area, headHave))) {
                refuse(std::string_view(area, headHave));
                return;
            }
            if (status < 0) {  // not a head we know: pass all on as it came
                answerHead = false;
                took(headHave);
                return;
            }
            const std::string_view head(area, scan.headEnd);
            if (status >= 100 && status < 200 && status != 101) {
                pre.append(head);
            } else {
                pre.append(rewriteAnswerHead(head));
                answerHead = false;
            }
            const std::size_t rest = headHave - scan.headEnd;
            std::memmove(area, area + scan.headEnd, rest);
            headHave = rest;
            searched = 0;
            if (!answerHead) {
                headHave = 0;
                took(rest);
                return;
            }
            if (rest == 0) return;
        }
    }

    void beforeSend() {
        if (lazyNoDelay && sends > 0) {
            setNoDelay(to);
            lazyNoDelay = false;
        }
        ++sends;
    }

    void passEndOn() {
        if (passEnd && !endByClose) {  // half-close: pass the end on
            if (tlsTo) {
                SSL_shutdown(tlsTo);
                ERR_clear_error();
            }
            ::shutdown(to, SHUT_WR);
        }
        shutSent = true;
    }

    // What poll reported for `from`.
    void polled(short revents) {
        if (revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) readable = true;
        if ((revents & POLLRDHUP) && !(revents & POLLERR)) peerEnded = true;
    }

    // Moves what it can without blocking.
    Step progress() {
        for (int round = 0; round < 16; ++round) {
            if (preSent < pre.size()) {
                // A rebuilt head and the bytes read behind it go in one call.
                beforeSend();
                const bool both = outLen > 0 && !tlsTo;
                ssize_t n = 0;
                if (tlsTo) {
                    n = tlsWrite(tlsTo, pre.data() + preSent, pre.size() - preSent);
                } else {
                    iovec iov[2] = {{pre.data() + preSent, pre.size() - preSent},
                                    {const_cast<char*>(out), outLen}};
                    msghdr msg{};
                    msg.msg_iov = iov;
                    msg.msg_iovlen = both ? 2 : 1;
                    n = ::sendmsg(to, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return wouldBlock(errno) ? Step::Ok : Step::ToFailed;
                }
                const std::size_t sent = static_cast<std::size_t>(n);
                const std::size_t ofPre = std::min(sent, pre.size() - preSent);
                preSent += ofPre;
                out += sent - ofPre;
                outLen -= sent - ofPre;
                moved += sent;
                if (preSent < pre.size()) return Step::Ok;  // the peer's window is full
                pre.clear();
                preSent = 0;
                if (both && outLen > 0) return Step::Ok;
            }
            if (outLen > 0) {
                beforeSend();
                const ssize_t n = tlsTo ? tlsWrite(tlsTo, out, outLen)
                                        : ::send(to, out, outLen, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return wouldBlock(errno) ? Step::Ok : Step::ToFailed;
                }
                out += n;
                outLen -= static_cast<std::size_t>(n);
                moved += static_cast<std::size_t>(n);
                if (outLen > 0) return Step::Ok;
            }
            if (inPipe > 0) {
                beforeSend();
                const ssize_t n = ::splice(pipeRead.get(), nullptr, to, nullptr, inPipe,
                                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return wouldBlock(errno) ? Step::Ok : Step::ToFailed;
                }
                inPipe -= static_cast<std::size_t>(n);
                moved += static_cast<std::size_t>(n);
                if (inPipe > 0) return Step::Ok;
            }
            if (eof) {
                if (!shutSent) passEndOn();
                return Step::Ok;
            }
            if (!readable) return Step::Ok;
            if (!endNext && canSplice()) {
                const ssize_t n = ::splice(from, nullptr, pipeWrite.get(), nullptr, readLimit(),
                                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EINVAL) {  // a socket that cannot splice: copy instead
                        noSplice = true;
                        continue;
                    }
                    if (wouldBlock(errno)) {
                        readable = false;
                        return Step::Ok;
                    }
                    return Step::FromFailed;
                }
                if (n == 0) {
                    eof = true;
                    if (mode == UpMode::Length) return Step::FromFailed;
                    continue;
                }
                // Short: the socket is most likely drained (or the pipe full); poll tells.
                if (static_cast<std::size_t>(n) < readLimit()) readable = false;
                inPipe = static_cast<std::size_t>(n);
                moved += inPipe;
                if (mode == UpMode::Length) {
                    left -= inPipe;
                    if (left == 0) mode = UpMode::Discard;
                }
                continue;
            }
            char* const into = answerHead ? area + headHave : area;
            const std::size_t room = answerHead ? kTransferBufferSize - headHave : readLimit();
            ssize_t n = 0;
            if (!endNext) {
                n = tlsFrom ? tlsRead(tlsFrom, into, room) : ::recv(from, into, room, MSG_DONTWAIT);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (wouldBlock(errno)) {
                        readable = false;
                        return Step::Ok;
                    }
                    return Step::FromFailed;
                }
                // A short read took all there was: after the peer's end, only the end is
                // left; otherwise poll tells when there is more. A TLS session reads record by
                // record and may hold more: it is read until it says it waits.
                if (!tlsFrom && n > 0 && static_cast<std::size_t>(n) < room) {
                    endNext = peerEnded;
                    readable = peerEnded;
                }
            }
            if (static_cast<std::size_t>(n) == kTransferBufferSize) bulk = true;
            if (n == 0) {
                eof = true;
                // A body cut short can never be whole upstream.
                if (mode == UpMode::Length || mode == UpMode::Chunked) return Step::FromFailed;
            }
            moved += static_cast<std::size_t>(n);
            if (answerHead) {
                tookHead(static_cast<std::size_t>(n));
                if (refused) continue;
            } else if (firstCheck && n > 0) {
                firstCheck = false;
                if (!startsLikeHttp(std::string_view(area, static_cast<std::size_t>(n)))) {
                    refuse(std::string_view(area, static_cast<std::size_t>(n)));
                    continue;
                }
                took(static_cast<std::size_t>(n));
            } else if (n > 0) {
                took(static_cast<std::size_t>(n));
                if (mode == UpMode::Chunked && chunked.failed()) return Step::FromFailed;
            }
        }
        // The rounds can run out right after the end was read; nothing would wake the poll
        // to pass it on then, so it is passed on here.
        if (eof && !shutSent && !wantsWrite()) passEndOn();
        return Step::Ok;
    }
};

short interest(const Direction& reads, const Direction& writes) {
    short ev = 0;
    if (reads.wantsRead()) ev |= POLLIN | POLLRDHUP;
    if (writes.wantsWrite()) ev |= POLLOUT;
    return ev;
}

class Exchange {
  public:
    Exchange(ConnectionTask task, char* buffer) : task_(std::move(task)), buffer_(buffer) {}
    void run();

  private:
    bool readHead(char* head, std::size_t& got, HeadScan& scan, Clock::time_point deadline);
    UniqueFd connectUpstream(const UpstreamProxy::Address& proxy, Clock::time_point deadline,
                             bool& pending, bool& loopback);
    bool finishConnect(Direction& up, bool loopback, Clock::time_point deadline);
    bool waitConnected(Clock::time_point deadline);
    std::string socksHandshake(const UpstreamProxy::Address& proxy, const RewrittenRequest& req,
                               Clock::time_point deadline);
    std::string talk(std::string_view request, char* reply, std::size_t size,
                     Clock::time_point deadline);
    void pump(Direction& up, Direction& down, bool tunnel);

    ConnectionTask task_;
    char* const buffer_;
    UniqueFd upstream_;
    SslPtr tls_;  // an HTTPS proxy's session on upstream_
    std::shared_ptr<const UpstreamProxy::Address> upstreamAddress_;  // as connected to
    std::uint32_t idleMs_ = 0;
    bool browserReadable_ = false;  // the last read of the head filled its room
};

// Whether heads are there by the time their connections are taken, as they are while the
// relay is busy (connections wait in the accept queue with their requests): then the head is
// read at once instead of after a poll that would only say so. Each head found there counts
// up; one that was not turns this off, and connections poll first again until as many have
// come since.
constexpr int kHeadHintMax = 8;
std::atomic<int> g_headHint{0};

// The head may arrive in several segments: read until its empty line, or refuse it when it
// does not fit, when the browser ends or errs before it is complete, or when it takes longer
// than RelayHeadTimeOut since the connection was accepted. Reads only once poll said there
// is something to read, except the first while heads are known to be waiting.
bool Exchange::readHead(char* head, std::size_t& got, HeadScan& scan, Clock::time_point deadline) {
    const int fd = task_.browser.get();
    const int hint = g_headHint.load(std::memory_order_relaxed);
    bool first = hint >= 0;
    bool readable = first;
    if (!first) g_headHint.store(hint + 1, std::memory_order_relaxed);
    for (;;) {
        if (!readable) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, msUntil(deadline));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
        }
        const std::size_t room = kTransferBufferSize - got;
        const ssize_t n = ::recv(fd, head + got, room, MSG_DONTWAIT);
        if (first) {
            first = false;
            const bool there = n >= 0 || !wouldBlock(errno);
            g_headHint.store(there ? std::min(hint + 1, kHeadHintMax) : -kHeadHintMax,
                             std::memory_order_relaxed);
        }
        if (n < 0 && (errno == EINTR || wouldBlock(errno))) {
            readable = errno == EINTR;
            continue;
        }
        if (n <= 0) return false;
        // A short read took all there was.
        readable = static_cast<std::size_t>(n) == room;
        const std::size_t before = got;
        got += static_cast<std::size_t>(n);
        scan = scanHead(head, got, before);
        if (scan.status == HeadStatus::Complete) {
            browserReadable_ = readable;
            return true;
        }
        if (scan.status == HeadStatus::TooLarge) return false;
    }
}

void Exchange::run() {
    // The browser's socket came non-blocking and with TCP_NODELAY from the listening socket.
    const int browser = task_.browser.get();
    const Clock::time_point headDeadline = task_.headDeadline;
    // The buffer is the thread's own: an idle connection touches none of it.
    char* const head = buffer_;
    std::size_t got = 0;
    HeadScan scan;
    if (!readHead(head, got, scan, headDeadline)) return;

    // One consistent copy of the upstream for the whole exchange.
    upstreamAddress_ = task_.upstream->get();
    if (!upstreamAddress_) return;
    const UpstreamProxy::Address& proxy = *upstreamAddress_;
    const bool socks = proxy.scheme == ProxyScheme::Socks5 || proxy.scheme == ProxyScheme::Socks4a;

    RewriteOptions options;
    // Compressed answers would hide their tags from the filter the user asked for.
    options.dropAcceptEncoding = ResponseFilterActive();
    options.proxyAuthorization = proxy.authorization;
    options.toOrigin = socks;
    RewrittenRequest req = rewriteRequest(std::string_view(head, scan.headEnd), options);
    if (!req.ok) return;
    LastDomainWriter::post(req.requestedHost);
    idleMs_ = core::RegDwordValue(core::settings::kRelayIdleTimeOut).Get();

    const Clock::time_point connectDeadline = relayDeadline(Clock::now(), idleMs_);
    bool pending = false, loopback = false;
    upstream_ = connectUpstream(proxy, connectDeadline, pending, loopback);
    if (!upstream_) return;

    Direction up(browser, upstream_.get(), buffer_);
    Direction down(upstream_.get(), browser, buffer_ + kAreaSize);
    down.upstream = upstreamAddress_.get();
    down.firstCheck = req.isConnect;
    up.readable = browserReadable_;
    up.lazyNoDelay = true;
    // Bytes that came with the head follow the rebuilt head in the same send.
    up.pre = std::move(req.text);
    const char* const extra = head + scan.headEnd;
    std::size_t extraLen = got - scan.headEnd;
    if (!req.isConnect) {
        // Only the declared body goes upstream: never a second request the proxy would take
        // unrewritten. The browser's end is not passed on (the request is whole without it,
        // and some proxies take a half-close for an abort).
        up.passEnd = false;
        switch (req.framing) {
            case BodyFraming::None:
                extraLen = 0;
                up.mode = UpMode::Discard;
                break;
            case BodyFraming::Length:
                extraLen =
                    static_cast<std::size_t>(std::min<std::uint64_t>(extraLen, req.contentLength));
                up.left = req.contentLength - extraLen;
                up.mode = up.left == 0 ? UpMode::Discard : UpMode::Length;
                break;
            case BodyFraming::Chunked:
                extraLen = up.chunked.consume(extra, extraLen);
                if (up.chunked.failed()) return;
                up.mode = up.chunked.done() ? UpMode::Discard : UpMode::Chunked;
                break;
        }
        down.filter = true;
        down.answerHead = true;
    }
    if (socks || proxy.scheme == ProxyScheme::Https) {
        // The proxy's own greeting or TLS comes before the request: connected first, and
        // every step within the same time limit as the connect.
        if (pending && !waitConnected(connectDeadline)) return;
        pending = false;
        std::string fault;
        if (socks) {
            fault = socksHandshake(proxy, req, connectDeadline);
        } else {
            tls_ = newUpstreamTls(upstream_.get(), proxy.host);
            fault = tls_ ? upstreamTlsHandshake(tls_.get(), upstream_.get(), task_.stopped,
                                                connectDeadline)
                         : "TLS could not be set up";
        }
        if (!fault.empty()) {
            // A clear page instead of a hang or a bare close; nothing goes to the proxy.
            up.dropRest();
            up.passEnd = false;
            down.refuseWith(badGatewayAnswer(formatProxyAddress(proxy), fault));
            pump(up, down, req.isConnect);
            return;
        }
        up.tlsTo = down.tlsFrom = tls_.get();
        if (socks && req.isConnect) {
            // The tunnel is there once the proxy said so: the browser is told, and only what
            // followed its head goes on.
            up.pre.clear();
            down.pre = "HTTP/1.1 200 Connection established\r\n\r\n";
            down.firstCheck = false;
        }
    }
    up.pre.append(extra, extraLen);
    if (pending && !finishConnect(up, loopback, connectDeadline)) return;
    pump(up, down, req.isConnect);
}

bool Exchange::waitConnected(Clock::time_point deadline) {
    const int fd = upstream_.get();
    for (;;) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {task_.stopped, POLLIN, 0}};
        const int r = ::poll(p, task_.stopped >= 0 ? 2 : 1, msUntil(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || p[1].revents) return false;
        int err = 0;
        socklen_t len = sizeof err;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
}

// Sends `request` whole, then reads exactly `size` bytes of the answer into `reply`; "" or
// why not.
std::string Exchange::talk(std::string_view request, char* reply, std::size_t size,
                           Clock::time_point deadline) {
    const int fd = upstream_.get();
    std::size_t got = 0;
    while (!request.empty() || got < size) {
        const bool sending = !request.empty();
        pollfd p[2] = {{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0},
                       {task_.stopped, POLLIN, 0}};
        const int r = ::poll(p, task_.stopped >= 0 ? 2 : 1, msUntil(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (r > 0 && p[1].revents)) return "the relay stopped";
        if (r == 0) return "it did not answer in time";
        const ssize_t n =
            sending ? ::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                    : ::recv(fd, reply + got, size - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || wouldBlock(errno))) continue;
        if (n <= 0) return "it closed the connection during the SOCKS handshake";
        if (sending)
            request.remove_prefix(static_cast<std::size_t>(n));
        else
            got += static_cast<std::size_t>(n);
    }
    return {};
}

// The target's name goes to the proxy as the browser wrote it: nothing is looked up here.
std::string Exchange::socksHandshake(const UpstreamProxy::Address& proxy,
                                     const RewrittenRequest& req, Clock::time_point deadline) {
    char reply[2 + 255 + 2];
    std::string fault;
    if (proxy.scheme == ProxyScheme::Socks4a) {
        fault = talk(socks4aConnect(req.targetHost, req.targetPort, proxy.user), reply,
                     kSocks4Reply, deadline);
        return fault.empty() ? socks4Fault(std::string_view(reply, kSocks4Reply)) : fault;
    }
    const bool withUser = !proxy.user.empty();
    if (!(fault = talk(socks5Hello(withUser), reply, 2, deadline)).empty()) return fault;
    int method = 0;
    if (!(fault = socks5HelloFault(std::string_view(reply, 2), withUser, method)).empty())
        return fault;
    if (method == 2) {
        const auto login = socks5Login(proxy.user, proxy.password);
        if (!login) return "its user name or password is longer than 255 bytes";
        if (!(fault = talk(*login, reply, 2, deadline)).empty()) return fault;
        if (!(fault = socks5LoginFault(std::string_view(reply, 2))).empty()) return fault;
    }
    const auto connect = socks5Connect(req.targetHost, req.targetPort);
    if (!connect) return "the site's name is longer than 255 bytes";
    if (!(fault = talk(*connect, reply, kSocks5ConnectHead, deadline)).empty()) return fault;
    std::size_t rest = 0;
    if (!(fault = socks5ConnectFault(std::string_view(reply, kSocks5ConnectHead), rest)).empty())
        return fault;
    // The rest of the reply (the proxy's bound address) is of no use, but must not reach the
    // browser.
    return talk({}, reply, rest, deadline);
}

// Within the deadline, and given up once the relay is stopped: an upstream whose accept queue
// is full, or a name server that does not answer, must not hold the browser for minutes.
// `pending`: the connect goes on (finishConnect ends it).
UniqueFd Exchange::connectUpstream(const UpstreamProxy::Address& upstream,
                                   Clock::time_point deadline, bool& pending, bool& loopback) {
    const UpstreamProxy::Address* const proxy = &upstream;
    if (proxy->host.empty() || proxy->port <= 0 || proxy->port > 65535) return {};
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, proxy->host.c_str(), &v6) == 1) {
        // An IPv6 address as written ("[::1]:1080"): no lookup.
        auto& a6 = reinterpret_cast<sockaddr_in6&>(addr);
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(static_cast<std::uint16_t>(proxy->port));
        a6.sin6_addr = v6;
        addrLen = sizeof a6;
        loopback = IN6_IS_ADDR_LOOPBACK(&v6);
    } else {
        // A dotted address is used as it is; a name takes its first IPv4 address, looked up
        // on a thread of its own that answers through a descriptor of its own.
        DescriptorReservation lookupDescriptor;
        if (!platform::net::inetAddr(proxy->host)) {
            lookupDescriptor = DescriptorReservation::take(1);
            if (!lookupDescriptor) return {};
        }
        const auto address = platform::net::resolveFirstUnlessWoken(
            proxy->host, task_.stopped, {}, std::chrono::milliseconds(msUntil(deadline)));
        if (!address) return {};
        auto& a4 = reinterpret_cast<sockaddr_in&>(addr);
        a4.sin_family = AF_INET;
        a4.sin_port = htons(static_cast<std::uint16_t>(proxy->port));
        a4.sin_addr = *address;
        addrLen = sizeof a4;
        loopback = (ntohl(address->s_addr) >> 24) == 127;
    }
    UniqueFd fd(::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), addrLen) == 0) return fd;
    if (errno != EINPROGRESS && errno != EINTR) return {};
    pending = true;
    return fd;
}

// Waits for the connect, then the rebuilt request goes with the first send.
bool Exchange::finishConnect(Direction& up, bool loopback, Clock::time_point deadline) {
    const int fd = upstream_.get();
    // On loopback the handshake is done before connect() returns: the send is tried at once.
    bool wait = !loopback;
    for (;;) {
        if (wait) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {task_.stopped, POLLIN, 0}};
            const int r = ::poll(p, task_.stopped >= 0 ? 2 : 1, msUntil(deadline));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || p[1].revents) return false;
            // Writable with an error or a hang-up: refused or unreachable.
            if (p[0].revents & (POLLERR | POLLHUP)) return false;
        }
        ++up.sends;
        const ssize_t n = ::send(fd, up.pre.data(), up.pre.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            up.preSent = static_cast<std::size_t>(n);
            up.moved += up.preSent;
            if (up.preSent == up.pre.size()) {
                up.pre.clear();
                up.preSent = 0;
            }
            return true;
        }
        --up.sends;
        if (errno == EINTR) continue;
        if (!wouldBlock(errno) || wait) return false;
        wait = true;
    }
}

void Exchange::pump(Direction& up, Direction& down, bool tunnel) {
    // Both sockets are non-blocking from their start, so a splice never waits on a socket.
    const int browser = task_.browser.get();
    const int upstream = upstream_.get();
    Clock::time_point idleDeadline = relayDeadline(Clock::now(), idleMs_);
    Clock::time_point lingerDeadline = Clock::time_point::max();
    bool browserHup = false, upstreamHup = false;
    for (;;) {
        const std::uint64_t movedBefore = up.moved + down.moved;
        const Step u = up.progress();
        if (u == Step::FromFailed) return;  // the browser broke off
        // A refused upload (the proxy stopped reading) must not cost the browser the answer.
        if (u == Step::ToFailed) {
            up.dropRest();
            if (tunnel) up.eof = up.shutSent = true;
        }
        // Once the browser has ended a plain request, closing its socket passes the answer's end.
        down.endByClose = !tunnel && up.eof;
        const Step d = down.progress();
        if (d == Step::FromFailed) {
            resetFd(task_.browser);  // the upstream failed: the browser must not take it as whole
            return;
        }
        if (d == Step::ToFailed) return;  // the browser is gone
        if (tunnel) {
            if (up.done() && down.done()) return;
            if (down.refused && down.done()) return;  // the 502 went out: the tunnel never was
        } else if (down.done()) {
            // The answer has ended and was passed on with its end. What the browser still
            // sends goes nowhere; wait a moment for its close.
            if (up.mode != UpMode::Discard) up.dropRest();
            if (up.eof) return;
            if (lingerDeadline == Clock::time_point::max()) lingerDeadline = Clock::now() + kLinger;
            if (Clock::now() >= lingerDeadline) return;
        }
        const Clock::time_point now = Clock::now();
        if (up.moved + down.moved != movedBefore) {
            idleDeadline = relayDeadline(now, idleMs_);
        } else if (now >= idleDeadline) {
            return;  // neither side moved a byte for RelayIdleTimeOut
        }

        // A socket both of whose sides have ended reports a hang-up for good: left out of the
        // poll, it would wake it at once every time. Otherwise it is polled even when nothing
        // is wanted of it, so an error (a reset) ends the wait.
        // The upstream of a plain request is of no more interest once its answer has ended.
        const short browserEv = interest(up, down);
        const short upstreamEv = interest(down, up);
        // Nor once its answer was refused: what it does then must not cut the 502 short.
        const bool skipUpstream =
            (upstreamHup && upstreamEv == 0) || (!tunnel && down.done()) || down.refused;
        pollfd fds[2] = {{browserHup && browserEv == 0 ? -1 : browser, browserEv, 0},
                         {skipUpstream ? -1 : upstream, upstreamEv, 0}};
        // A TLS session may hold decrypted bytes the socket no longer shows: read them first.
        const bool held = down.tlsFrom && down.readable && down.wantsRead();
        const int r = ::poll(fds, 2, held ? 0 : msUntil(std::min(idleDeadline, lingerDeadline)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents & POLLHUP) browserHup = true;
        if (fds[1].revents & POLLHUP) upstreamHup = true;
        up.polled(fds[0].revents);
        down.polled(fds[1].revents);
        if ((fds[0].revents & (POLLERR | POLLNVAL)) && !(fds[0].events & POLLIN)) return;
        if ((fds[1].revents & (POLLERR | POLLNVAL)) && !(fds[1].events & POLLIN)) {
            // Nothing was read from it, so no receive reports the error: it is reported here.
            resetFd(task_.browser);
            return;
        }
    }
}

}  // namespace

void RelayConnection::serve(ConnectionTask task, char* buffer) {
    Exchange(std::move(task), buffer).run();
}

}  // namespace cl::relay
