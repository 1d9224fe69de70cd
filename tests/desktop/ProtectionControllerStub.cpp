// Stand-in for the protection library while it is built elsewhere: the manual enable and
// disable with the relay and the Internet settings, enough for the window's tests and a
// local run. The build uses the real library (cl_protection) as soon as it exists.
#include "protection/ProtectionController.h"

#include "browsercfg/InternetSettings.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/TunewrightWords.h"
#include "platform/shell/Shell.h"
#include "proxylist/ProxyRecord.h"
#include "relay/LocalProxyRelay.h"

namespace cl::protection {

namespace st = core::settings;
using core::RegDwordValue;
using core::RegStringValue;

namespace {
// Both off() and reapply() clear the flag through this helper, which calls Write after Set, unlike
// the Set-only updates of the flag and proxy name in toggle and switchTo.
void writeUseProxy(std::uint32_t v) {
    RegDwordValue value(st::kUseProxy);
    value.Set(v);
    value.Write();
}
}  // namespace

// The relay and message sink are held by reference, so both must outlive the controller. Each view
// callback is optional and is checked before it is called.
struct ProtectionController::Impl {
    relay::LocalProxyRelay& relay;
    proxylist::MessageSink& messages;
    View view;
    // An empty host is how off() tells the view that no proxy is in use.
    void show(bool on, const std::string& host) {
        if (view.stateChanged) view.stateChanged(on);
        if (view.proxyInUseChanged) view.proxyInUseChanged(host);
    }
    // Enabling is undone in reverse: the browser connection settings first, then the flag, then
    // the relay (only if it runs), then the view. toggle calls this on each of its failure paths,
    // so a half-finished enable is rolled back.
    void off() {
        browsercfg::CloaklineUnconfigureInternetExplorer();
        writeUseProxy(0);
        if (relay.IsRunning()) relay.Stop();
        show(false, "");
    }
};

// impl_ is a raw owning pointer, freed in the destructor.
ProtectionController::ProtectionController(relay::LocalProxyRelay& relay,
                                           proxylist::MessageSink& messages)
    : impl_(new Impl{relay, messages, {}}) {}

ProtectionController::~ProtectionController() {
    delete impl_;
}

void ProtectionController::setView(View view) {
    impl_->view = std::move(view);
}

// The stored flag, not the text, picks the direction. If it is on, the call turns protection off
// and returns false, so true always means freshly enabled. If it is off, the placeholder only
// shows a message and changes nothing. Empty text shows a message and still runs off(). Otherwise
// the browser is pointed at the relay, and the relay is restarted toward the parsed upstream.
bool ProtectionController::toggle(const std::string& comboText) {
    const bool on = RegDwordValue(st::kUseProxy).Get() != 0;
    if (comboText == kComboPlaceholder && !on) {
        impl_->messages.showMessage(kMsgSelectProxy);
        return false;
    }
    if (on) {
        impl_->off();
        return false;
    }
    if (comboText.empty()) {
        impl_->messages.showMessage(kMsgNoProxy);
        impl_->off();
        return false;
    }
    const std::string host = proxylist::hostOf(comboText);
    const int port = proxylist::portOf(comboText);
    // 8080 is passed in case no local port is stored.
    const auto localPort = RegDwordValue(st::kLocalPort, 8080).Get();
    browsercfg::CloaklineConfigureInternetExplorer(browsercfg::GetCurrentConnectionName(),
                                                   browsercfg::relayProxyText());
    // Stop before Start, so a relay left running from an earlier enable does not keep its old
    // upstream or port.
    if (impl_->relay.IsRunning()) impl_->relay.Stop();
    // The cast keeps only the low 16 bits: a stored 70000 would start the relay on 4464.
    if (!impl_->relay.Start(static_cast<std::uint16_t>(localPort), host, port)) {
        impl_->messages.showMessage(kMsgCannotStart);
        impl_->off();
        return false;
    }
    RegDwordValue(st::kUseProxy).Set(1);
    RegStringValue(st::kProxyName).Set(comboText);
    impl_->show(true, host);
    return true;
}

// Either sign of protection is enough to run off(), so a stale flag or a relay left running is
// cleared. When neither is set, nothing happens.
void ProtectionController::disable() {
    if (RegDwordValue(st::kUseProxy).Get() != 0 || impl_->relay.IsRunning()) impl_->off();
}

// Both the flag and a running relay are required, unlike disable, which acts on either.
bool ProtectionController::enabled() const {
    return RegDwordValue(st::kUseProxy).Get() != 0 && impl_->relay.IsRunning();
}

// Only the relay's upstream and the stored name change. The relay keeps running, and the browser
// settings are left as they are.
void ProtectionController::switchTo(const std::string& proxyText) {
    if (!enabled()) return;
    setUpstream(proxylist::hostOf(proxyText), proxylist::portOf(proxyText));
    RegStringValue(st::kProxyName).Set(proxyText);
    if (impl_->view.proxyInUseChanged) impl_->view.proxyInUseChanged(proxylist::hostOf(proxyText));
}

void ProtectionController::reapply() {
    // Only the exact value 1 counts as on here, while toggle treats any nonzero value as on. The
    // relay is not started on this path.
    if (RegDwordValue(st::kUseProxy).Get() == 1) {
        const std::string name = RegStringValue(st::kProxyName).Get();
        if (impl_->view.selectInCombo) impl_->view.selectInCombo(name);
        setUpstream(proxylist::hostOf(name), proxylist::portOf(name));
        browsercfg::CloaklineConfigureInternetExplorer(browsercfg::GetCurrentConnectionName(),
                                                       browsercfg::relayProxyText());
    } else {
        writeUseProxy(0);
        platform::Shell::startTunewright(core::kWordIeUnconfig);
    }
}

void ProtectionController::setUpstream(const std::string& host, int port) {
    impl_->relay.SetUpstream(host, port);
}

// stopService may be empty. The relay is stopped last, after the connection proxy is disabled and
// the word is started.
void shutdownProtection(relay::LocalProxyRelay& relay, const std::function<void()>& stopService) {
    if (stopService) stopService();
    browsercfg::DisableConnectionProxy(browsercfg::GetCurrentConnectionName());
    platform::Shell::startTunewright(RegDwordValue(st::kUseProxy).Get() == 1
                                         ? core::kWordUnconfigInvisible
                                         : core::kWordIeUnconfig);
    if (relay.IsRunning()) relay.Stop();
}

}  // namespace cl::protection
