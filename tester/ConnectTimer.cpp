/*
 * Turns proxy text into a socket address and times a bare TCP connect to it, bounded by the
 * TestConnectTimeOut setting and a stop token. ConnectTimer chains splitProxy, resolveProxy and
 * timedConnect, which the later test steps also use.
 */
#include "tester/ConnectTimer.h"

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/Text.h"
#include "proxylist/ProxyRecord.h"

namespace cl::tester {

ProxyAddress splitProxy(std::string_view text) {
    if (auto kinded = proxylist::kindedAddress(text)) return {kinded->host, kinded->port};
    return platform::net::splitHostPort(text);
}

std::string responseTimeText(double millis) {
    return platform::format("%.2f millisecs", millis);
}

std::chrono::milliseconds connectTimeout() {
    return std::chrono::milliseconds(
        core::RegDwordValue(core::settings::kTestConnectTimeOut).Get());
}

std::optional<sockaddr_in> resolveProxy(const ProxyAddress& proxy) {
    return platform::net::endpoint(proxy.host, proxy.port);
}

std::optional<double> timedConnect(Socket& sock, const sockaddr_in& target,
                                   const core::StopToken& stop, std::chrono::milliseconds timeout) {
    // Stop is checked on both sides of the connect, so a stop that lands as it completes still
    // gives nullopt, not a time.
    if (stop.stopped()) return std::nullopt;
    const auto ms = platform::net::timedConnect(sock, target, timeout, stop.wakeFd());
    if (stop.stopped()) return std::nullopt;
    return ms;
}

std::optional<double> ConnectTimer(std::string_view proxyText, const core::StopToken& stop) {
    const auto target = resolveProxy(splitProxy(proxyText));
    if (!target) return std::nullopt;
    Socket sock;
    auto ms = timedConnect(sock, *target, stop, connectTimeout());
    sock.close();
    return ms;
}

}  // namespace cl::tester
