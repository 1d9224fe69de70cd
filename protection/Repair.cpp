#include "protection/Repair.h"

#include <optional>

#include "browsercfg/BrowserPolicy.h"
#include "browsercfg/ChromiumPrefs.h"
#include "browsercfg/InternetSettings.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "core/TunewrightOrder.h"
#include "core/TunewrightWords.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/inet/ConnectionOptions.h"
#include "platform/services/Services.h"
#include "protection/ProtectionOwner.h"

namespace cl::protection {
namespace {

namespace st = core::settings;

// Without anyone to ask, a running browser keeps what it has (its file would be rewritten
// from its memory when it closes anyway).
class LeaveRunning : public browsercfg::WarningPrompt {
  public:
    explicit LeaveRunning(browsercfg::WarningPrompt* ask, std::vector<std::string>* left)
        : ask_(ask), left_(left) {}
    bool ask(browsercfg::Browser browser, const std::string& message) override {
        if (ask_ && ask_->ask(browser, message)) return true;
        if (left_) left_->push_back(nameOf(browser));
        return false;
    }

  private:
    static std::string nameOf(browsercfg::Browser b) {
        switch (b) {
            case browsercfg::Browser::Mozilla:
                return "Firefox";
            case browsercfg::Browser::Netscape:
                return "Netscape";
            case browsercfg::Browser::Opera:
                return "Opera";
        }
        return "a browser";
    }
    browsercfg::WarningPrompt* ask_;
    std::vector<std::string>* left_;
};

// What points at the relay port now, and whether anything of ours serves it.
struct LeftOver {
    bool pointed = false;    // the connection in use
    bool automatic = false;  // UseProxyAutomatic, with no service serving it
    bool any() const { return pointed || automatic; }
};

LeftOver look(const std::string& relay) {
    LeftOver l;
    const auto o = platform::inet::currentConnectionOptions();
    l.pointed = o.flags && (*o.flags & platform::inet::kProxyTypeProxy) &&
                o.proxyServer.value_or("") == relay;
    l.automatic = core::RegDwordValue(st::kUseProxyAutomatic).Get() != 0;
    if (!l.any()) return l;
    // A running service serves (or is about to serve) the port: automatic protection is on.
    if (l.automatic && platform::Services::status(core::kServiceName) == "running") return {};
    const std::uint32_t port = core::RegDwordValue(st::kLocalPort).Get();
    if (port >= 1 && port <= 65535 && platform::desktopproxy::servedByOurs(static_cast<int>(port)))
        return {};
    return l;
}

}  // namespace

bool unconfigureBrowsersHere(browsercfg::WarningPrompt* prompt,
                             std::vector<std::string>* leftRunning) {
    const std::uint64_t ticket = core::takeWordTicket();
    const core::WordScope scope = core::scopeOf(core::kWordUnconfigInvisible);
    core::WordTurn turn(ticket, scope, kBrowsersTurnWait);
    if (ticket != 0 && !turn.held()) return false;
    if (turn.superseded()) return true;  // a later word already decides the browsers
    LeaveRunning asker(prompt, leftRunning);
    browsercfg::ApplyBrowserPolicy(browsercfg::Direction::Unconfigure, asker);
    turn.done();
    return true;
}

RepairResult repairAfterCrash(const ProtectionOwner* owner, browsercfg::WarningPrompt* prompt) {
    RepairResult r;
    const std::string relay = browsercfg::relayProxyText();
    LeftOver left = look(relay);
    std::optional<ProtectionOwner> claim;
    if (left.any() && !(owner && owner->owned())) {
        // The program that holds protection serves the port or is about to.
        claim.emplace("a Cloakline repair");
        if (!claim->owned()) return r;
        left = look(relay);  // another repair may have finished meanwhile
    }
    if (left.any()) {
        r.repaired = true;
        if (left.pointed) {
            browsercfg::DisableConnectionProxy(browsercfg::GetCurrentConnectionName());
            r.lines.push_back("the connection options pointed at " + relay +
                              ", which nothing of Cloakline serves; they are direct again");
        }
        if (core::RegDwordValue(st::kUseProxy).Get() != 0)
            core::RegDwordValue(st::kUseProxy).Store(0);
        if (left.automatic) core::RegDwordValue(st::kUseProxyAutomatic).Store(0);
    }
    // The desktops' records say by themselves whether their port is dead.
    const auto desktops = platform::desktopproxy::repairIfOrphaned();
    for (const auto& d : desktops)
        r.lines.push_back(d.desktop + "'s own proxy settings are back (they pointed at " + d.proxy +
                          ")");
    if (left.any()) {
        std::vector<std::string> running;
        if (!unconfigureBrowsersHere(prompt, &running)) {
            r.complete = false;
            r.lines.push_back("the browsers could not be taken off " + relay +
                              ": another change of the browsers does not end (a dialog of "
                              "Tunewright may wait for an answer)");
        } else {
            r.lines.push_back("the browsers are taken off " + relay);
            for (const auto& b : running)
                r.lines.push_back(b + " is running and still points at " + relay +
                                  "; close it and enable and disable protection once");
        }
    } else if (!desktops.empty()) {
        // The Chromium family's WebRTC goes with the desktop.
        r.repaired = true;
        browsercfg::UnconfigureChromiumFamily();
    }
    return r;
}

}  // namespace cl::protection
