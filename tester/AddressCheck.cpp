/*
 * Every check goes through checkOnce, which builds a session, connection and request for the
 * maker's address path. It maps a failed URL or send to "Unable to detect", a non-2xx status to
 * empty text, and a 2xx to the body from one bounded read. AddressCheck adds a wait and uses the
 * preconfigured route, and addressCheckThrough picks a direct or proxy route with no wait.
 */
#include "tester/AddressCheck.h"

#include <thread>

#include "core/MakerServer.h"
#include "core/StopToken.h"
#include "platform/inet/Inet.h"
#include "platform/shell/Shell.h"
#include "tester/ProxyRoute.h"

namespace cl::tester {

namespace inet = platform::inet;

namespace {

std::string checkOnce(inet::Access access, std::string_view proxy, std::string_view extraHeaders,
                      const core::StopToken* stop) {
    const auto url = inet::crackUrl(core::makerUrl(core::maker::kAddressCheckPath));
    if (!url) return kUnableToDetect;
    inet::Session session(kAddressCheckUserAgent, access);
    // Only Proxy access gets a route of its own; Direct and Preconfigured keep the session as
    // built.
    if (access == inet::Access::Proxy) routeThrough(session, proxy);
    if (stop) session.setStopFd(stop->wakeFd());
    inet::Connection connection(session, url->host, url->port);
    inet::Request request(connection, "GET", url->path);
    if (!extraHeaders.empty()) request.addHeaders(extraHeaders);
    if (!request.send()) return kUnableToDetect;
    const int status = request.statusCode();
    // A status such as 404 gives empty text, not "Unable to detect", so addressCheckAttempts does
    // not repeat it.
    if (status < 200 || status > 299) return {};
    return request.read(kAddressCheckMaxBytes).value_or(std::string());
}

}  // namespace

std::string AddressCheck(std::string_view extraHeaders, const core::StopToken* stop,
                         std::chrono::milliseconds delay) {
    if (stop) {
        // A stop during the wait gives up before any request is sent.
        if (!stop->sleepFor(delay)) return kUnableToDetect;
    } else {
        std::this_thread::sleep_for(delay);
    }
    return checkOnce(inet::Access::Preconfigured, {}, extraHeaders, stop);
}

std::string addressCheckThrough(std::string_view proxy, const core::StopToken* stop) {
    return checkOnce(proxy.empty() ? inet::Access::Direct : inet::Access::Proxy, proxy, {}, stop);
}

std::string addressCheckAttempts(int attempts, const core::StopToken* stop,
                                 std::chrono::milliseconds delay) {
    std::string result = kUnableToDetect;
    // With 3 attempts whose results are "Unable to detect" and then "", the loop ends after the
    // second call; zero attempts return "Unable to detect" with no request.
    for (int i = 0; i < attempts && result == kUnableToDetect; ++i) {
        if (stop && stop->stopped()) break;
        result = AddressCheck({}, stop, delay);
    }
    return result;
}

std::string addressPageUrl() {
    return core::makerUrl(core::maker::kAddressPagePath);
}

bool checkIpNow() {
    return platform::Shell::open(addressPageUrl());
}

}  // namespace cl::tester
