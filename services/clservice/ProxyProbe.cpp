#include "services/clservice/ProxyProbe.h"

#include <chrono>

#include "core/MakerServer.h"
#include "platform/base/Text.h"
#include "platform/inet/Inet.h"
#include "platform/net/Address.h"
#include "proxylist/ProxyRecord.h"
#include "tester/AddressCheck.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"

namespace cl::clservice {
namespace {

ProbeResult failed(ProbeResult r, const char* step) {
    r.passed = false;
    r.failure = step;
    return r;
}

bool anonymous(const std::string& details) {
    return details.find(proxylist::kAnonymousTag) != std::string::npos ||
           details.find(proxylist::kHighAnonymousTag) != std::string::npos;
}

}  // namespace

std::optional<std::string> makerGet(const std::string& path, const std::string& proxy,
                                    std::size_t maxBytes, const core::StopToken& stop,
                                    const char* userAgent) {
    namespace inet = platform::inet;
    if (stop.stopped()) return std::nullopt;
    const auto url = inet::crackUrl(core::makerUrl(path));
    if (!url) return std::nullopt;
    inet::Session session(userAgent, proxy.empty() ? inet::Access::Direct : inet::Access::Proxy,
                          proxy, "<local>");
    const auto t = tester::httpTimeout();
    session.setConnectTimeout(t);
    session.setSendTimeout(t);
    session.setReceiveTimeout(t);
    session.setStopFd(stop.wakeFd());
    inet::Connection connection(session, url->host, url->port);
    inet::Request request(connection, "GET", url->path);
    if (!request.send()) return std::nullopt;
    if (request.statusCode() < 200 || request.statusCode() > 299) return std::nullopt;
    return maxBytes == 0 ? request.readAll() : request.read(maxBytes);
}

std::string directAddress(const core::StopToken& stop) {
    const std::string a = platform::trim(
        makerGet(tester::kAddressCheckPath, {}, tester::kAddressCheckMaxBytes, stop).value_or(""));
    // An error page that came with a 2xx status is no exit address.
    return platform::net::isAddressLiteral(a) ? a : std::string();
}

std::string speedText(double bytesPerSec) {
    return platform::format("%.2f KB/s", bytesPerSec / 1024.0);
}

ProbeResult probeProxy(const std::string& proxy, const std::string& realAddress,
                       const core::StopToken& stop) {
    ProbeResult r;
    r.proxy = proxy;
    const auto connect = tester::ConnectTimer(proxy, stop);
    if (!connect) return failed(r, "connect");
    r.connectMs = *connect;

    const auto t0 = std::chrono::steady_clock::now();
    const auto page = tester::SpeedFetch(proxy, stop);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    if (!page || page->empty()) return failed(r, "speed page");
    r.bytesPerSec = static_cast<double>(page->size()) / std::max(took.count(), 1e-6);

    const auto exit =
        makerGet(tester::kAddressCheckPath, proxy, tester::kAddressCheckMaxBytes, stop);
    r.exitAddress = platform::trim(exit.value_or(""));
    if (!platform::net::isAddressLiteral(r.exitAddress)) return failed(r, "address page");
    if (r.exitAddress == realAddress) return failed(r, "shows our own address");

    // The judge saw the speed page arrive from the exit; the question goes out directly.
    const auto answer = makerGet(tester::kDetailsPath + r.exitAddress, {}, 4095, stop);
    if (!answer) return failed(r, "details");
    r.details = tester::detailsFromAnswer(*answer);
    if (!anonymous(r.details)) return failed(r, "not anonymous");
    if (stop.stopped()) return failed(r, "stopped");
    r.passed = true;
    return r;
}

}  // namespace cl::clservice
