#include "tester/CarryCheck.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/MakerServer.h"
#include "platform/net/Address.h"
#include "proxylist/ProxyPasswords.h"
#include "proxylist/ProxyRecord.h"
#include "relay/UpstreamProxy.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"
#include "tester/ProxyRoute.h"

namespace cl::tester {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kHttpsPort = 443;

enum class Read { Answer, Closed, Silent, Stopped, Failed };

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Connects, sends `request` and reads the answer's first bytes until they are enough to judge,
// the peer ends, or `wait` is over.
Read exchange(const sockaddr_in& target, std::string_view request, const core::StopToken& stop,
              milliseconds wait, std::string& got) {
    got.clear();
    Socket sock;
    if (!sock.valid()) return Read::Failed;
    if (!timedConnect(sock, target, stop, std::min(wait, connectTimeout())))
        return stop.stopped() ? Read::Stopped : Read::Failed;
    const auto deadline = Clock::now() + wait;
    std::size_t sent = 0;
    while (sent < request.size()) {
        pollfd p[2] = {{sock.fd(), POLLOUT, 0}, {stop.wakeFd(), POLLIN, 0}};
        const int r = ::poll(p, 2, msLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (stop.stopped()) return Read::Stopped;
        if (r <= 0) return Read::Silent;
        const ssize_t n = ::send(sock.fd(), request.data() + sent, request.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return Read::Closed;  // it closed before taking the request
        sent += static_cast<std::size_t>(n);
    }
    char buf[1024];
    while (!relay::answerDecided(got)) {
        pollfd p[2] = {{sock.fd(), POLLIN, 0}, {stop.wakeFd(), POLLIN, 0}};
        const int r = ::poll(p, 2, msLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (stop.stopped()) return Read::Stopped;
        if (r <= 0) return got.empty() ? Read::Silent : Read::Answer;
        const std::size_t room = std::min(sizeof buf, relay::kAnswerBytes - got.size());
        const ssize_t n = ::recv(sock.fd(), buf, room, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return got.empty() ? Read::Closed : Read::Answer;  // an end or a reset
        got.append(buf, static_cast<std::size_t>(n));
    }
    return Read::Answer;
}

// "a SOCKS5", "an HTTPS", ... for a sentence.
std::string kindWord(relay::ProxyScheme scheme) {
    switch (scheme) {
        case relay::ProxyScheme::Https:
            return "an HTTPS";
        case relay::ProxyScheme::Socks5:
            return "a SOCKS5";
        case relay::ProxyScheme::Socks4a:
            return "a SOCKS4a";
        case relay::ProxyScheme::Http:
            break;
    }
    return "an HTTP";
}

// The maker's server as a proxy request names it, and its address as the SOCKS4 greeting does.
std::string makerHostPort() {
    const auto hp = platform::net::splitHostPort(core::makerServer());
    return hp.host + ":" + std::to_string(hp.port > 0 ? hp.port : 80);
}

}  // namespace

std::optional<relay::ProxyVerdict> lookAtProxy(std::string_view proxy, const core::StopToken& stop,
                                               milliseconds wait) {
    relay::ProxyVerdict v;
    const auto target = resolveProxy(splitProxy(proxy));
    if (!target) return std::nullopt;
    const std::string request = "GET " + core::makerUrl(core::maker::kSpeedPath) +
                                " HTTP/1.1\r\nHost: " + makerHostPort() +
                                "\r\nUser-Agent: " + kUserAgent + "\r\nConnection: close\r\n\r\n";
    std::string got;
    switch (exchange(*target, request, stop, wait, got)) {
        case Read::Answer:
            return relay::judgeAnswer(got);
        case Read::Silent:
            v.kind = relay::ProxyKind::Silent;
            return v;
        case Read::Stopped:
        case Read::Failed:
            return std::nullopt;
        case Read::Closed:
            break;
    }
    // It closed on an HTTP request: servers of other kinds often do, and answer their own
    // greeting at once.
    const auto maker = platform::net::endpoint(platform::net::splitHostPort(makerHostPort()).host,
                                               platform::net::splitHostPort(makerHostPort()).port);
    std::string socks4;
    if (maker) socks4 = relay::socks4Request(ntohl(maker->sin_addr.s_addr), ntohs(maker->sin_port));
    for (const std::string_view greeting :
         {relay::socks5Greeting(), relay::tlsClientHello(), std::string_view(socks4)}) {
        if (greeting.empty()) continue;
        if (exchange(*target, greeting, stop, wait, got) != Read::Answer) continue;
        const relay::ProxyVerdict other = relay::judgeAnswer(got);
        if (other.kind == relay::ProxyKind::Socks5 || other.kind == relay::ProxyKind::Socks4 ||
            other.kind == relay::ProxyKind::Tls)
            return other;
    }
    if (stop.stopped()) return std::nullopt;
    v.kind = relay::ProxyKind::ClosedAtOnce;
    return v;
}

CarryResult checkCarrying(std::string_view proxy, const core::StopToken& stop, milliseconds bound) {
    CarryResult r;
    r.token = newToken();
    const milliseconds wait = bound.count() > 0 ? std::min(bound, httpTimeout()) : httpTimeout();
    SpeedFailure why;
    const auto t0 = Clock::now();
    const auto page = SpeedFetch(proxy, stop, wait, r.token, &why);
    const auto t1 = Clock::now();
    if (stop.stopped()) {
        r.reason = "stopped";
        return r;
    }
    const bool plain = isPlainHttp(proxy);
    if (page) {
        r.carried = true;
        r.speed =
            speedText(page->size(), std::chrono::duration<double, std::micro>(t1 - t0).count());
        // A SOCKS tunnel carries any port; a TLS proxy's CONNECT is not for a plain socket.
        if (!plain) return r;
        // CONNECT to the maker's server on the HTTPS port: a refusal of the method or the port
        // marks the proxy; a target it cannot reach says nothing of it.
        const auto target = resolveProxy(splitProxy(proxy));
        const std::string host = platform::net::splitHostPort(core::makerServer()).host;
        const std::string to = host + ":" + std::to_string(kHttpsPort);
        // A proxy with a user refuses whoever does not give it: its password goes along.
        const relay::ProxyAddress withUser = proxylist::withPassword(proxy);
        const std::string authorization =
            withUser.user.empty()
                ? std::string()
                : "Proxy-Authorization: " +
                      relay::basicCredentials(withUser.user, withUser.password) + "\r\n";
        const std::string connect = "CONNECT " + to + " HTTP/1.1\r\nHost: " + to +
                                    "\r\nUser-Agent: " + kUserAgent + "\r\n" + authorization +
                                    "\r\n";
        std::string got;
        if (target && exchange(*target, connect, stop, wait, got) == Read::Answer) {
            const relay::ProxyVerdict v = relay::judgeAnswer(got);
            r.httpsRefused = v.kind != relay::ProxyKind::Silent && v.status > 0 &&
                             relay::refusesConnect(v.status);
        }
        if (r.httpsRefused) r.reason = relay::kConnectRefusedReason;
        return r;
    }
    switch (why.kind) {
        case SpeedFailure::Kind::Status:
            r.verdict.kind =
                why.status == 407 ? relay::ProxyKind::AuthRequired : relay::ProxyKind::Http;
            r.verdict.status = why.status;
            r.verdict.realm = why.realm;
            r.reason = relay::reasonText(r.verdict);
            return r;
        case SpeedFailure::Kind::WrongPage:
            r.verdict.kind = relay::ProxyKind::Http;
            r.verdict.status = 200;
            r.reason = "it answers with a page of its own, not the one asked for";
            return r;
        default:
            break;
    }
    if (!plain) {
        // Used as its own kind, the HTTP layer's word says what went wrong: "SOCKS5 server,
        // not an HTTP proxy" is no reason for a proxy taken as SOCKS5.
        const std::string as = "as " + kindWord(proxylist::proxyOf(proxy).scheme) + " proxy: ";
        if (why.noConnection)
            r.reason = kNoConnectionReason;
        else if (why.timedOut)
            r.reason = as + "it timed out";  // a server of another kind waits for more
        else
            r.reason = as + (why.error.empty() ? std::string("the exchange failed") : why.error);
        return r;
    }
    const auto seen = lookAtProxy(proxy, stop, wait);
    if (stop.stopped()) {
        r.reason = "stopped";
        return r;
    }
    if (!seen) {
        r.reason = kNoConnectionReason;
        return r;
    }
    r.verdict = *seen;
    // An HTTP proxy that answers its first bytes but not the page in time, or breaks off.
    if (r.verdict.kind == relay::ProxyKind::Http && r.verdict.status >= 200 &&
        r.verdict.status < 300)
        r.reason = why.timedOut ? "it timed out on the speed page" : "it broke off the speed page";
    else
        r.reason = relay::reasonText(r.verdict);
    return r;
}

}  // namespace cl::tester
