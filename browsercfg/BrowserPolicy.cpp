#include "browsercfg/BrowserPolicy.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "browsercfg/ChromiumPrefs.h"
#include "browsercfg/InternetSettings.h"
#include "browsercfg/MozillaFamily.h"
#include "browsercfg/Opera.h"
#include "browsercfg/WebRtcExposure.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/processes/Processes.h"

namespace cl::browsercfg {

namespace settings = core::settings;

namespace {

const std::array<BrowserInfo, 3> kInfo = {{
    {Browser::Mozilla,
     "mozilla",
     settings::kMozilla,
     settings::kRememberMozilla,
     {"mozilla.exe", "firefox.exe"},
     {"firefox.exe", "mozilla.exe"},
     "Mozilla(Firefox) is running!!! \n\nTo configue Firefox to Hide your IP address, Firefox "
     "needs to be closed (to apply the proxy settings).",
     "Mozilla(Firefox) is running!!! \n\nTo configue Mozilla(Firefox) to show your real IP "
     "address, Mozilla(Firefox) needs to be closed (to apply the proxy settings)."},
    {Browser::Netscape,
     "netscape",
     settings::kNetscape,
     settings::kRememberNetscape,
     {"netscape.exe"},
     {"netscape.exe"},
     "Netscape is running!!! \n\nTo configue Netscape to Hide your IP address, Netscape needs to "
     "be closed (to apply the proxy settings).",
     "Netscape is running!!! \n\nTo configue Netscape to show your real IP address, Netscape "
     "needs to be closed (to apply the proxy settings)."},
    {Browser::Opera,
     "opera",
     settings::kOpera,
     settings::kRememberOpera,
     {"opera.exe"},
     {"opera.exe"},
     "Opera is running!!! \n\nTo configue Opera to Hide your IP address, Opera needs to be "
     "closed (to apply the proxy settings).",
     "Opera is running!!! \n\nTo configue Opera to show your real IP address, Opera needs to be "
     "closed (to apply the proxy settings)."},
}};

constexpr auto kEndWait = std::chrono::seconds(2);

// Ends the first process of the name and waits (briefly) until it has left the process list, so
// that the next call ends the next instance instead of hitting the one still dying.
void terminateFirst(std::string_view name) {
    std::optional<pid_t> victim;
    for (const auto& p : platform::processSnapshot()) {
        if (platform::processNameMatches(p.exeName, name)) {
            victim = p.pid;
            break;
        }
    }
    if (!victim || !platform::TerminateProcessByName(name)) return;
    const auto end = std::chrono::steady_clock::now() + kEndWait;
    while (std::chrono::steady_clock::now() < end) {
        const auto list = platform::processSnapshot();
        if (std::none_of(list.begin(), list.end(), [&](const auto& p) { return p.pid == *victim; }))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The Mozilla family is closed by its profiles' locks: only the browsers holding a profile
// the passes edit are ended, so a Firefox on another profile, or of an installation no pass
// reaches, is never closed for an edit that does not concern it.
bool mozillaHeld(Direction d) {
    return !heldMozillaProfiles(d == Direction::Configure).empty();
}

void closeMozilla(Direction d) {
    for (const auto& held : heldMozillaProfiles(d == Direction::Configure))
        platform::TerminateProcessById(held.holder, static_cast<int>(kEndWait.count() * 1000));
}

bool browserRuns(Browser b, Direction d) {
    return b == Browser::Mozilla ? mozillaHeld(d) : anyRunning(browserInfo(b).processNames);
}

void endBrowser(Browser b, Direction d) {
    if (b == Browser::Mozilla)
        closeMozilla(d);
    else
        terminateAll(browserInfo(b).processNames);
}

unsigned readNumber(const char* path) {
    return core::RegDwordValue(path, 0).Get();
}

void writeNumber(const char* path, unsigned value) {
    core::RegDwordValue(path, 0).Set(value);
}

}  // namespace

const BrowserInfo& browserInfo(Browser b) {
    return kInfo[static_cast<int>(b)];
}

void runBrowserOperation(Browser b, Direction d) {
    const bool on = d == Direction::Configure;
    switch (b) {
        case Browser::Mozilla:
            on ? ConfigureMozilla() : UnconfigureMozilla();
            break;
        case Browser::Netscape:
            on ? ConfigureNetscape() : UnconfigureNetscape();
            break;
        case Browser::Opera:
            on ? ConfigureOpera() : UnconfigureOpera();
            break;
    }
}

void terminateAll(const std::vector<std::string>& names) {
    for (const auto& n : names)
        terminateFirst(n);
}

bool anyRunning(const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (platform::IsProcessRunning(n)) return true;
    return false;
}

void ApplyBrowserPolicy(Direction direction, WarningPrompt& prompt) {
    // Chromium-family browsers follow the desktop, which follows Internet Explorer's
    // connection, on the desktops they know; elsewhere they get the relay in their own
    // settings. Their WebRTC goes with it. They are not on the Browsers page, so a running
    // one is never closed: it is left as it is and named.
    ChromiumOutcome chromium;
    if (direction == Direction::Configure) {
        const std::string relay = relayProxyText();
        ConfigureInternetExplorer(relay);
        chromium =
            ConfigureChromiumFamily(relay, !platform::desktopproxy::desktopCarriesChromium(relay));
    } else {
        UnconfigureInternetExplorer();
        UnconfigureChromiumFamily();
    }
    // All six values are read before any browser is handled, as the flow decides on them.
    std::array<unsigned, 3> selected{}, policy{};
    for (const Browser b : kBrowsers) {
        selected[static_cast<int>(b)] = readNumber(browserInfo(b).selectionSetting);
        policy[static_cast<int>(b)] = readNumber(browserInfo(b).policySetting);
    }
    for (const Browser b : kBrowsers) {
        if (selected[static_cast<int>(b)] != 1) continue;
        const BrowserInfo& info = browserInfo(b);
        const unsigned p = policy[static_cast<int>(b)];
        if (p == kPolicyAutomatic) {
            endBrowser(b, direction);
            runBrowserOperation(b, direction);
        } else if (p == kPolicyAsk) {
            if (browserRuns(b, direction)) {
                const char* message = direction == Direction::Configure ? info.configureMessage
                                                                        : info.unconfigureMessage;
                const bool closeIt = prompt.ask(b, message);
                if (prompt.overtaken()) return;
                if (!closeIt) continue;
                endBrowser(b, direction);
            }
            runBrowserOperation(b, direction);
        }
    }
    // WebRTC is no proxy setting: every closed Firefox-family profile gets it while protected,
    // the browser ticked or not; the profiles left unset are named.
    std::vector<std::string> exposed = chromium.webRtcExposed;
    if (direction == Direction::Configure) {
        const auto unset = ConfigureMozillaWebRtc();
        exposed.insert(exposed.end(), unset.begin(), unset.end());
    } else {
        UnconfigureMozillaWebRtc();
    }
    setWebRtcExposed(exposed);
    setProxyDirect(chromium.proxyDirect);
}

void BruteforceUnconfigure() {
    UnconfigureInternetExplorer();
    // Whatever connection is in use: the desktop gets the user's own settings back.
    platform::desktopproxy::restore();
    UnconfigureChromiumFamily();
    UnconfigureMozillaWebRtc();
    setWebRtcExposed({});
    setProxyDirect({});
    const bool mozilla = readNumber(settings::kMozilla) == 1;
    const bool netscape = readNumber(settings::kNetscape) == 1;
    const bool opera = readNumber(settings::kOpera) == 1;
    if (mozilla) {
        closeMozilla(Direction::Unconfigure);
        UnconfigureMozilla();
        UnconfigureMozillaWebRtc();
    }
    if (netscape) {
        terminateFirst("netscape.exe");
        UnconfigureNetscape();
    }
    if (opera) {
        terminateFirst("opera.exe");
        UnconfigureOpera();
    }
}

WarningModel::WarningModel(Browser browser, std::string message)
    : browser_(browser), message_(std::move(message)) {}

void WarningModel::closeBrowser(bool remember) {
    if (remember) writeNumber(browserInfo(browser_).policySetting, kPolicyAutomatic);
    // The dialog is shown for either direction; a profile held is one either would edit.
    endBrowser(browser_, Direction::Configure);
    endBrowser(browser_, Direction::Unconfigure);
}

void WarningModel::cancel(bool remember) {
    if (remember) writeNumber(browserInfo(browser_).policySetting, kPolicyNoAction);
}

SettingsModel::SettingsModel() {
    for (const Browser b : kBrowsers) {
        const unsigned v = readNumber(browserInfo(b).policySetting);
        setPolicy(b, v == kPolicyAsk || v == kPolicyAutomatic ? v : kPolicyNoAction);
    }
}

void SettingsModel::save() const {
    for (const Browser b : kBrowsers)
        writeNumber(browserInfo(b).policySetting, policy(b));
}

void SettingsModel::closeNow(Browser b) {
    const Direction d =
        readNumber(settings::kUseProxy) == 1 ? Direction::Configure : Direction::Unconfigure;
    if (b == Browser::Mozilla)
        closeMozilla(d);
    else
        terminateAll(browserInfo(b).closeNowNames);
    runBrowserOperation(b, d);
}

}  // namespace cl::browsercfg
