// The manual protection controller: Enable/Disable, switching the proxy in use, and the
// re-apply after an abandoned single-proxy test, over the relay, the Internet settings of
// the connection in use and Tunewright's command words. Qt-free: the Home page, the list
// models (through ProtectionControl) and `cloakline-cli protect` drive the same object.
// Every call runs on the caller's thread (the window's, in the desktop program).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "proxylist/HomeServices.h"
#include "proxylist/MatchingProxyList.h"
#include "proxylist/MessageSink.h"

namespace cl::relay {
class LocalProxyRelay;
}

namespace cl::protection {

// Texts of the manual Home page.
inline constexpr const char* kComboPlaceholder = proxylist::kSelectProxyPlaceholder;
inline constexpr const char* kStatusEnabled = "ENABLED -";
inline constexpr const char* kStatusEnabledHint = "Press Disable Cloakline to use your REAL IP";
inline constexpr const char* kStatusDisabled = "DISABLED -";
inline constexpr const char* kStatusDisabledHint = "Press Enable Cloakline to HIDE your IP";
// The button of both Home pages that opens the maker's address page.
inline constexpr const char* kCheckIpText = "Check IP Now";
inline constexpr const char* kMsgSelectProxy = "\n\nPlease select a proxy server from the list";
inline constexpr const char* kMsgNoProxy = proxylist::kNoProxySelectedMessage;
inline constexpr const char* kMsgCannotStart = "\n\nCannot Start Proxy!";

class ProtectionController : public proxylist::ProtectionControl {
  public:
    // What the view shows; called after every change of state or of the proxy in use.
    struct View {
        // Protection on or off (button look and status line follow it).
        std::function<void(bool enabled)> stateChanged;
        // The proxy-in-use field: the host of ProxyName, or "" when protection is off.
        std::function<void(const std::string& host)> proxyInUseChanged;
        // Re-apply asks the combo to show this exact entry (ProxyName).
        std::function<void(const std::string& entry)> selectInCombo;
    };

    ProtectionController(relay::LocalProxyRelay& relay, proxylist::MessageSink& messages);
    ~ProtectionController() override;

    void setView(View view);
    // A new manual view starts with protection off: a UseProxy of 1 left by an earlier run
    // must not survive, as no relay runs for it now (the caller has stopped it).
    void startOff();

    // The Enable/Disable button with the combo's current text. Returns whether protection is
    // on afterwards. A relay that cannot start leaves protection off with the browsers direct
    // and shows kMsgCannotStart. While automatic protection is on, an enable changes nothing
    // and says so (kMsgAutomaticOn).
    bool toggle(const std::string& comboText);
    // Disables when on (shutdown, Ctrl-C of the CLI); nothing when off.
    void disable();
    // Manual protection is on (UseProxy != 0 and the relay runs).
    bool enabled() const;

    // A new proxy chosen while on (double click, passed test, rotation): the relay's upstream
    // and ProxyName follow. While off nothing changes.
    void switchTo(const std::string& proxyText);

    // ProtectionControl
    void reapply() override;
    void setUpstream(const std::string& proxyText) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The shutdown steps that concern protection, in order: stop the automatic-mode service
// (through stopService, which may be empty; a change flow must be stopped before),
// DisableConnectionProxy for the connection in use, UseProxyAutomatic 0 when it was 1,
// Tunewright "3unconfig_invisible" when UseProxy or UseProxyAutomatic was 1 else
// "6IE_unconfig", then the relay's Stop when it runs. The caller ends its own workers and
// does the 3000 ms wait.
// Returns whether the browsers were taken off the relay (UseProxy or UseProxyAutomatic was 1).
// browsers: Tunewright started with the word (the usual way out), or the same unconfigure run
// in this process before the call returns, for an end that cannot wait for a program it
// starts (the display gone, the session manager quitting us, the process exiting).
enum class BrowsersOff { Tunewright, Here };
bool shutdownProtection(relay::LocalProxyRelay& relay, const std::function<void()>& stopService,
                        BrowsersOff browsers = BrowsersOff::Tunewright);

}  // namespace cl::protection
