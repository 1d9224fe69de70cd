/*
 * Tests one proxy end to end and fetches pages from the maker's server, either directly or through
 * a proxy. probeProxy runs its steps in order: resolve and connect, carry the speed page, read the
 * exit address through the proxy, then ask the judge directly about that exit. It returns at the
 * first failure with its Failure kind, and its steps share one deadline through stepBound.
 * makerGet does every HTTP fetch, and directAddress uses it to learn the unproxied address that
 * probeProxy compares against.
 */
#include "services/clservice/ProxyProbe.h"

#include <algorithm>
#include <cstdlib>

#include "core/MakerServer.h"
#include "platform/base/Text.h"
#include "platform/inet/Inet.h"
#include "platform/net/Address.h"
#include "proxylist/ProxyRecord.h"
#include "tester/AddressCheck.h"
#include "tester/CarryCheck.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"
#include "tester/ProxyRoute.h"

namespace cl::clservice {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A bound counts as reached within this margin of its end.
constexpr milliseconds kBoundSlack{50};
// The most bytes read from the judge's answer.
constexpr std::size_t kDetailsMaxBytes = 4095;

// Bytes per second back from the "%.2f KB/s" text (KB = 1024 bytes).
double speedBytesPerSec(const std::string& text) {
    // strtod reads the leading number and stops at " KB/s"; e.g. "12.50 KB/s" gives 12.5 * 1024 =
    // 12800, and text without a number gives 0.
    return std::strtod(text.c_str(), nullptr) * 1024.0;
}

// Takes r by value, so the caller's partly filled result (connect time, exit address) stays in the
// failure.
ProbeResult failed(ProbeResult r, Failure kind, std::string why) {
    r.passed = false;
    r.kind = kind;
    r.failure = std::move(why);
    return r;
}

bool anonymous(const std::string& details) {
    return details.find(proxylist::kAnonymousTag) != std::string::npos ||
           details.find(proxylist::kHighAnonymousTag) != std::string::npos;
}

std::string errorText(const platform::inet::Request& request) {
    return platform::inet::reasonOf(request.error());
}

// What is left of a test's bound for its next step: the step's own bound, or less.
milliseconds stepBound(milliseconds own, Clock::time_point deadline) {
    // Without a deadline the step keeps its own bound; otherwise it gets the smaller of the two,
    // never below 1 ms, so a passed deadline still gives a positive bound rather than 0, which
    // makerGet would take as no bound. E.g. own 10000 ms with 300 ms left gives 300; 20 ms past
    // the deadline gives 1.
    if (deadline == Clock::time_point::max()) return own;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return std::max(milliseconds(1), std::min(own, left));
}

}  // namespace

std::optional<std::string> makerGet(const std::string& path, const std::string& proxy,
                                    std::size_t maxBytes, const core::StopToken& stop,
                                    const char* userAgent, milliseconds bound, std::string* why) {
    namespace inet = platform::inet;
    // Stores the reason when why is given and yields nullopt, so each failure is a single return.
    const auto say = [why](std::string text) {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    if (stop.stopped()) return say("stopped");
    const auto url = inet::crackUrl(core::makerUrl(path));
    if (!url) return say("the maker's server address is not valid");
    inet::Session session(userAgent, inet::Access::Direct);
    tester::routeThrough(session, proxy, "<local>");
    const auto t = tester::httpTimeout();
    session.setConnectTimeout(t);
    session.setSendTimeout(t);
    session.setReceiveTimeout(t);
    // A positive bound caps the total time at the smaller of it and the HTTP timeout; zero or less
    // leaves the HTTP timeout.
    session.setTotalTimeout(bound.count() > 0 ? std::min(bound, t) : t);
    session.setStopFd(stop.wakeFd());
    inet::Connection connection(session, url->host, url->port);
    inet::Request request(connection, "GET", url->path);
    if (!request.send()) return say(errorText(request));
    // Only a 2xx status counts; any other is reported with its number.
    if (request.statusCode() < 200 || request.statusCode() > 299)
        return say(platform::format("answered status %d", request.statusCode()));
    auto body = request.readAll(maxBytes);
    if (!body) return say(errorText(request));
    return body;
}

std::string directAddress(const core::StopToken& stop, std::string* why) {
    const auto answer = makerGet(core::maker::kAddressCheckPath, {}, tester::kAddressCheckMaxBytes,
                                 stop, tester::kAddressCheckUserAgent, {}, why);
    // A failed fetch trims to "" and so yields no address, while why keeps the fetch's own reason.
    const std::string a = platform::trim(answer.value_or(""));
    // An error page that came with a 2xx status is no exit address.
    if (answer && !platform::net::isAddressLiteral(a) && why) *why = "answered no address";
    return platform::net::isAddressLiteral(a) ? a : std::string();
}

std::string speedText(double bytesPerSec) {
    return platform::format("%.2f KB/s", bytesPerSec / 1024.0);
}

ProbeResult probeProxy(const std::string& proxy, const std::string& realAddress,
                       const core::StopToken& stop, milliseconds bound) {
    ProbeResult r;
    r.proxy = proxy;
    // A bound of zero or less means no deadline at all.
    const auto deadline = bound.count() > 0 ? Clock::now() + bound : Clock::time_point::max();
    const auto stopped = [&] { return failed(r, Failure::Stopped, "stopped"); };

    const auto target = tester::resolveProxy(tester::splitProxy(proxy));
    if (!target) return failed(r, Failure::Unreachable, "cannot be resolved");
    const auto connectBound = stepBound(tester::connectTimeout(), deadline);
    const auto c0 = Clock::now();
    tester::Socket sock;
    const auto connect = tester::timedConnect(sock, *target, stop, connectBound);
    // The socket only measures the connect time and is closed at once; the later steps get only
    // the proxy string.
    sock.close();
    if (stop.stopped()) return stopped();
    // Tells a timeout from a refusal by the time taken: a failure within 50 ms of the connect
    // bound counts as no connection in time. E.g. with a 5000 ms bound, a failure after 4960 ms
    // gives 4960 + 50 >= 5000, so it is timed out.
    if (!connect)
        return Clock::now() - c0 + kBoundSlack >= connectBound
                   ? failed(r, Failure::Unreachable, "no connection in time")
                   : failed(r, Failure::Unreachable, "refused the connection");
    r.connectMs = *connect;

    const auto speedBound = stepBound(tester::httpTimeout(), deadline);
    const auto t0 = Clock::now();
    const tester::CarryResult carry = tester::checkCarrying(proxy, stop, speedBound);
    const std::chrono::duration<double> took = Clock::now() - t0;
    if (stop.stopped()) return stopped();
    if (!carry.carried) {
        // An HTTP proxy too slow for the bound is no other kind of server: said as before.
        const bool slow = took + kBoundSlack >= speedBound;
        if (slow && carry.verdict.kind == relay::ProxyKind::Http)
            return failed(r, Failure::TimedOut, "timed out on the speed page");
        return failed(r, slow ? Failure::TimedOut : Failure::NotCarrying, carry.reason);
    }
    r.httpsRefused = carry.httpsRefused;
    // The speed of the page alone, as the tests measure it.
    r.bytesPerSec = speedBytesPerSec(carry.speed);

    std::string why;
    const auto exit =
        makerGet(core::maker::kAddressCheckPath, proxy, tester::kAddressCheckMaxBytes, stop,
                 tester::kAddressCheckUserAgent, stepBound(tester::httpTimeout(), deadline), &why);
    if (stop.stopped()) return stopped();
    // Set before the checks, so a refused result still carries the trimmed answer.
    r.exitAddress = platform::trim(exit.value_or(""));
    if (!exit)
        return failed(r, why == "timed out" ? Failure::TimedOut : Failure::NoAnswer,
                      "address page: " + why);
    if (!platform::net::isAddressLiteral(r.exitAddress))
        return failed(r, Failure::NoAnswer, "address page: no address");
    if (r.exitAddress == realAddress)
        return failed(r, Failure::OwnAddress, "shows our own address " + realAddress);

    // The judge saw the speed page arrive from the exit, filed under this test's token (so a
    // verdict on another request, an echoing proxy's, cannot be taken); the question goes out
    // directly.
    const auto answer =
        makerGet(core::maker::detailsPath(r.exitAddress, carry.token), {}, kDetailsMaxBytes, stop,
                 tester::kAddressCheckUserAgent, stepBound(tester::httpTimeout(), deadline), &why);
    if (stop.stopped()) return stopped();
    if (!answer) return failed(r, Failure::NoAnswer, "the maker's judge: " + why);
    r.details = tester::detailsFromAnswer(*answer);
    // Passes only when the judge's details hold one of the two anonymity tags.
    if (!anonymous(r.details))
        return failed(r, Failure::Transparent, "transparent (" + r.details + ")");
    r.passed = true;
    return r;
}

}  // namespace cl::clservice
