// protect: the manual enable without a window, for servers and scripts. The browsers point
// at the relay, which runs in the foreground until SIGINT or SIGTERM disables protection and
// gives the browsers their direct connection back before it exits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "apps/cli/CliCommand.h"
#include "apps/cli/UpstreamArg.h"
#include "browsercfg/InternetSettings.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/TunewrightOrder.h"
#include "platform/base/StopSignals.h"
#include "platform/base/UniqueFd.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "protection/LeakCheck.h"
#include "protection/ProtectionController.h"
#include "protection/ProtectionOwner.h"
#include "protection/Repair.h"
#include "proxylist/MessageSink.h"
#include "proxylist/ProxyRecord.h"
#include "relay/ExitWait.h"
#include "relay/LocalProxyRelay.h"

namespace {

namespace settings = cl::core::settings;

// The controller's messages, without the blank lines that open them for a message box.
class StderrMessages : public cl::proxylist::MessageSink {
  public:
    void showMessage(const std::string& text) override {
        const auto start = text.find_first_not_of('\n');
        std::fprintf(stderr, "cloakline-cli protect: %s\n",
                     start == std::string::npos ? "" : text.c_str() + start);
    }
};

int usageError(const std::string& why) {
    std::fprintf(stderr,
                 "cloakline-cli protect: %s\nusage: cloakline-cli protect [--password-stdin] "
                 "[PROXY]\n",
                 why.c_str());
    return 2;
}

constexpr const char* kHelp =
    "usage: cloakline-cli protect [--password-stdin] [PROXY]\n\n"
    "Enables protection without a window: the browsers are pointed at the local relay\n"
    "(127.0.0.1:LocalPort, default 8080), which forwards every request to PROXY\n"
    "([SCHEME://][USER[:PASSWORD]@]HOST:PORT with SCHEME http (the default), https, socks5\n"
    "or socks4a, or a proxy record; default: the ProxyName setting). Runs in the\n"
    "foreground; Ctrl-C or SIGTERM disables protection and gives the browsers their direct\n"
    "connection back. What web sites see through the proxy is checked in the background\n"
    "and printed. A password on the command line shows in the process list: give the user\n"
    "only and put the password in the environment variable CLOAKLINE_PROXY_PASSWORD, or\n"
    "with --password-stdin as one line on standard input.\n";

bool isProxy(const std::string& text) {
    const int port = cl::proxylist::portOf(text);
    return text.find(':') != std::string::npos && !cl::proxylist::hostOf(text).empty() &&
           port >= 1 && port <= 65535;
}

// Something of ours may already protect: a desktop program, another protect. Its relay holds
// the port, so our enable would fail and give its browsers their direct connection back.
bool alreadyProtected() {
    if (cl::core::RegDwordValue(settings::kUseProxy).Get() == 0) return false;
    const std::uint32_t port = cl::core::RegDwordValue(settings::kLocalPort).Get();
    if (port < 1 || port > 65535) return false;
    cl::platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return s && ::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// How long the end waits for the browsers to be put back: Tunewright's own turn wait, but no
// more than the few seconds a logout allows.
constexpr std::chrono::milliseconds kLogoutWait{5000};
std::chrono::milliseconds browsersBackWait() {
    const std::chrono::milliseconds turn(
        cl::core::RegDwordValue(settings::kTunewrightTurnWait).Get());
    return std::min(turn, kLogoutWait);
}

int runProtect(const cl::cli::Args& args) {
    std::string proxy;
    bool passwordStdin = false;
    for (const auto& a : args) {
        if (a == cl::cli::kPasswordStdin) {
            passwordStdin = true;
            continue;
        }
        if (!a.empty() && a[0] == '-') return usageError("unknown option: " + a);
        if (!proxy.empty()) return usageError("more than one proxy given");
        proxy = a;
        if (proxy.empty()) return usageError("empty proxy");
    }
    const bool fromSettings = proxy.empty();
    if (fromSettings) proxy = cl::core::RegStringValue(settings::kProxyName).Get();
    const cl::cli::UpstreamArg upstream = cl::cli::upstreamArg(proxy, passwordStdin);
    if (!isProxy(proxy) && !upstream.address) {
        const std::string shown = cl::cli::shownAddress(proxy) + " (" + upstream.error + ")";
        if (!fromSettings) return usageError("not HOST:PORT: " + shown);
        return usageError(proxy.empty() ? "no proxy: give PROXY or set ProxyName"
                                        : "ProxyName holds no HOST:PORT: " + shown);
    }
    if (!upstream.address) return usageError(upstream.error);
    // What is kept and shown: the proxy without its password.
    if (proxy.find('@') != std::string::npos || proxy.find("://") != std::string::npos)
        proxy = cl::relay::formatProxyAddress(*upstream.address);

    // One owner of protection: a desktop program or another protect keeps its own.
    cl::protection::ProtectionOwner owner("cloakline-cli protect");
    if (!owner.owned()) {
        std::fprintf(stderr, "cloakline-cli protect: %s\n", owner.refusal().c_str());
        return 1;
    }
    if (cl::protection::automaticProtectionOn()) {
        std::fprintf(stderr, "cloakline-cli protect: %s\n",
                     cl::protection::automaticOnMessage().c_str());
        return 1;
    }
    for (const auto& line : cl::protection::repairAfterCrash(&owner).lines)
        std::fprintf(stderr, "cloakline-cli protect: %s\n", line.c_str());

    if (alreadyProtected()) {
        std::fprintf(stderr,
                     "cloakline-cli protect: protection is already on (UseProxy 1, the relay "
                     "port %s answers); nothing changed\n",
                     cl::browsercfg::relayProxyText().c_str());
        return 1;
    }

    const sigset_t stopSignals = cl::platform::blockStopSignals();
    cl::relay::LocalProxyRelay relay;
    StderrMessages messages;
    cl::protection::ProtectionController controller(relay, messages);
    // As the manual Home page does when it is created: a 1 left by an earlier run describes
    // no running relay (checked above), and the button would read it as "disable".
    cl::core::RegDwordValue(settings::kUseProxy).Set(0);
    if (!controller.toggle(proxy)) return 1;
    // The relay gets the whole proxy: its kind, and a password given here (kept nowhere else).
    // A user without one here keeps what the controller found for it.
    if (!upstream.address->password.empty() || upstream.address->user.empty())
        relay.SetUpstream(*upstream.address);
    std::printf("cloakline-cli protect: enabled: browsers use %s, upstream %s\n",
                cl::browsercfg::relayProxyText().c_str(),
                cl::proxylist::normalAddress(proxy).c_str());
    // Read back, not taken on trust: a desktop that kept its own settings sends what follows
    // it past the relay.
    const auto direct = cl::platform::desktopproxy::notPointedAt(cl::browsercfg::relayProxyText());
    if (!direct.empty())
        std::printf(
            "cloakline-cli protect: WARNING: %s proxy settings could not be pointed at "
            "%s; programs that follow them go direct\n",
            cl::protection::desktopsText(direct).c_str(), cl::browsercfg::relayProxyText().c_str());
    std::fflush(stdout);
    // What web sites see now, in the background: a leak is said plainly.
    cl::protection::LeakCheck leakCheck([](const cl::protection::LeakReport& r) {
        std::printf("cloakline-cli protect: %s\n", r.line().c_str());
        std::fflush(stdout);
    });
    leakCheck.start();

    cl::platform::waitForStopSignal(stopSignals);
    leakCheck.stop();
    controller.disable();
    // At a logout the session's processes are ended soon after us: the browsers are back only
    // once the Tunewright the disable started has done its work.
    if (cl::core::waitForBrowsersWords(cl::core::Clock::system(), browsersBackWait()))
        std::printf("cloakline-cli protect: disabled: browsers use a direct connection\n");
    else
        std::printf(
            "cloakline-cli protect: disabled; Tunewright has not yet given the browsers their "
            "direct connection back (it goes on after this program)\n");
    std::fflush(stdout);
    return cl::relay::endAfterRelayConnections(0);
}

const cl::cli::CliCommand kProtect("protect", "protect [PROXY]", runProtect, kHelp);

}  // namespace
