#include "protection/ProtectionOwner.h"

#include <unistd.h>

#include "browsercfg/InternetSettings.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "core/Tunewright.h"
#include "core/TunewrightWords.h"
#include "platform/base/Text.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/inet/ConnectionOptions.h"
#include "platform/services/Services.h"

namespace cl::protection {
namespace {

namespace st = core::settings;
constexpr const char* kClaimName = "protection";

}  // namespace

ProtectionOwner::ProtectionOwner(std::string_view program)
    : claim_(kClaimName, platform::format("%s (process %d)", std::string(program).c_str(),
                                          static_cast<int>(::getpid()))) {}

std::string ProtectionOwner::refusal() const {
    if (!claim_.why().empty()) return platform::format(kMsgClaimUnusable, claim_.why().c_str());
    const std::string who = claim_.holder().empty() ? "another Cloakline program" : claim_.holder();
    return platform::format(kMsgOwnedBy, who.c_str());
}

bool automaticProtectionOn() {
    return core::RegDwordValue(st::kUseProxyAutomatic).Get() == 1 &&
           platform::Services::status(core::kServiceName) == "running";
}

std::string automaticOnMessage() {
    return platform::format(kMsgAutomaticOn, browsercfg::relayProxyText().c_str());
}

std::vector<std::string> repairAfterCrash() {
    std::vector<std::string> lines;
    const std::string relay = browsercfg::relayProxyText();
    const std::string connection = browsercfg::GetCurrentConnectionName();
    const auto o = platform::inet::currentConnectionOptions();
    const bool pointed = o.flags && (*o.flags & platform::inet::kProxyTypeProxy) &&
                         o.proxyServer.value_or("") == relay;
    const bool useProxy = core::RegDwordValue(st::kUseProxy).Get() != 0;
    const bool automatic = core::RegDwordValue(st::kUseProxyAutomatic).Get() != 0;
    // What points at the port is the connection in use (and the browsers and desktops that
    // followed it); a lone UseProxy 1 points nothing anywhere.
    if (!pointed && !automatic) return lines;
    // A running service serves (or is about to serve) the port: automatic protection is on.
    if (automatic && platform::Services::status(core::kServiceName) == "running") return lines;
    const std::uint32_t port = core::RegDwordValue(st::kLocalPort).Get();
    if (port >= 1 && port <= 65535 && platform::desktopproxy::servedByOurs(static_cast<int>(port)))
        return lines;

    if (pointed) {
        browsercfg::DisableConnectionProxy(connection);
        lines.push_back("the connection options pointed at " + relay +
                        ", which nothing of Cloakline serves; they are direct again");
    }
    if (useProxy) core::RegDwordValue(st::kUseProxy).Store(0);
    if (automatic) core::RegDwordValue(st::kUseProxyAutomatic).Store(0);
    // The browsers Tunewright pointed at the relay follow it off again.
    core::startTunewrightIfInstalled(core::kWordUnconfigInvisible);
    lines.push_back("the browsers are taken off " + relay);
    for (const auto& d : platform::desktopproxy::repairIfOrphaned())
        lines.push_back(d.desktop + "'s own proxy settings are back (they pointed at " + d.proxy +
                        ")");
    return lines;
}

}  // namespace cl::protection
