#include "protection/ProtectionController.h"

#include <cstdint>

#include "browsercfg/InternetSettings.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/Tunewright.h"
#include "core/TunewrightWords.h"
#include "protection/ProtectionOwner.h"
#include "protection/Repair.h"
#include "proxylist/ProxyPasswords.h"
#include "proxylist/ProxyRecord.h"
#include "relay/LocalProxyRelay.h"

namespace cl::protection {

namespace {

namespace st = core::settings;

std::uint32_t useProxy() {
    return core::RegDwordValue(st::kUseProxy).Get();
}

// Written even when it already holds the value, so an absent value is created.
void writeUseProxy(std::uint32_t v) {
    core::RegDwordValue(st::kUseProxy).Store(v);
}

}  // namespace

struct ProtectionController::Impl {
    relay::LocalProxyRelay& relay;
    proxylist::MessageSink& messages;
    View view;

    void showState(bool on) {
        if (view.stateChanged) view.stateChanged(on);
    }
    void showProxyInUse(const std::string& host) {
        if (view.proxyInUseChanged) view.proxyInUseChanged(host);
    }
    // The relay gets the whole proxy: its kind, its user and the password from the keyring.
    void setUpstream(const std::string& proxyText) {
        const relay::ProxyAddress upstream = proxylist::withPassword(proxyText);
        relay.SetUpstream(upstream);
    }
    void stopRelay() {
        if (relay.IsRunning()) relay.Stop();
    }

    void turnOff() {
        showState(false);
        browsercfg::CloaklineUnconfigureInternetExplorer();
        writeUseProxy(0);
        stopRelay();
        showProxyInUse("");
    }

    bool turnOn(const std::string& proxyText) {
        const std::string connection = browsercfg::GetCurrentConnectionName();
        const std::string host = proxylist::hostOf(proxyText);
        const relay::ProxyAddress upstream = proxylist::withPassword(proxyText);
        const std::uint32_t localPort = core::RegDwordValue(st::kLocalPort).Get();
        stopRelay();
        // The relay runs before the browsers are pointed at it: a port another program
        // holds must never receive their traffic. Tunewright runs are not ordered either, so
        // a configure started before a failure could finish after the unconfigure that
        // follows it. A LocalPort no port could be fails the same way (0 would bind a port of
        // the system's choosing, a larger one would wrap around).
        const bool started = localPort >= 1 && localPort <= 65535 &&
                             relay.Start(static_cast<std::uint16_t>(localPort), upstream);
        if (!started) {
            messages.showError(kMsgCannotStart);
            turnOff();
            return false;
        }
        browsercfg::CloaklineConfigureInternetExplorer(connection, browsercfg::relayProxyText());
        writeUseProxy(1);
        core::RegStringValue(st::kProxyName).Set(proxylist::withoutPassword(proxyText));
        showState(true);
        showProxyInUse(host);
        return true;
    }
};

ProtectionController::ProtectionController(relay::LocalProxyRelay& relay,
                                           proxylist::MessageSink& messages)
    : impl_(std::make_unique<Impl>(Impl{relay, messages, {}})) {}

ProtectionController::~ProtectionController() = default;

void ProtectionController::startOff() {
    writeUseProxy(0);
}

void ProtectionController::setView(View view) {
    impl_->view = std::move(view);
}

bool ProtectionController::toggle(const std::string& comboText) {
    if (comboText == kComboPlaceholder && useProxy() == 0) {
        impl_->messages.showWarning(kMsgSelectProxy);
        return enabled();
    }
    if (useProxy() != 0) {
        impl_->turnOff();
        return false;
    }
    if (comboText.empty()) {
        impl_->messages.showWarning(kMsgNoProxy);
        browsercfg::CloaklineUnconfigureInternetExplorer();
        writeUseProxy(0);
        impl_->stopRelay();
        impl_->showState(false);
        impl_->showProxyInUse("");
        return false;
    }
    // The service holds the port and the browsers: a relay could not start, and its failure
    // would take automatic protection's settings away while the service runs on.
    if (automaticProtectionOn()) {
        impl_->messages.showWarning("\n\n" + automaticOnMessage());
        return false;
    }
    return impl_->turnOn(comboText);
}

void ProtectionController::disable() {
    if (useProxy() != 0 || impl_->relay.IsRunning()) impl_->turnOff();
}

bool ProtectionController::enabled() const {
    return useProxy() != 0 && impl_->relay.IsRunning();
}

void ProtectionController::switchTo(const std::string& proxyText) {
    if (!enabled()) return;
    impl_->setUpstream(proxyText);
    core::RegStringValue(st::kProxyName).Set(proxylist::withoutPassword(proxyText));
    impl_->showProxyInUse(proxylist::hostOf(proxyText));
}

void ProtectionController::reapply() {
    const std::string connection = browsercfg::GetCurrentConnectionName();
    if (useProxy() == 1) {
        const std::string proxyName = core::RegStringValue(st::kProxyName).Get();
        if (impl_->view.selectInCombo) impl_->view.selectInCombo(proxyName);
        writeUseProxy(1);
        impl_->setUpstream(proxyName);
        browsercfg::CloaklineConfigureInternetExplorer(connection, browsercfg::relayProxyText());
    } else {
        writeUseProxy(0);
        core::startTunewright(core::kWordIeUnconfig);
    }
}

void ProtectionController::setUpstream(const std::string& proxyText) {
    impl_->setUpstream(proxyText);
    if (enabled()) impl_->showProxyInUse(proxylist::hostOf(proxyText));
}

bool shutdownProtection(relay::LocalProxyRelay& relay, const std::function<void()>& stopService,
                        BrowsersOff browsers) {
    if (stopService) stopService();
    browsercfg::DisableConnectionProxy(browsercfg::GetCurrentConnectionName());
    // With the service stopped automatic protection is off, and the browsers a change pointed
    // at its port must come off it as the manual relay's do.
    core::RegDwordValue automatic(st::kUseProxyAutomatic);
    const bool automaticOn = automatic.Get() == 1;
    if (automaticOn) automatic.Set(0);
    const bool browsersOn = useProxy() == 1 || automaticOn;
    if (browsers == BrowsersOff::Tunewright)
        core::startTunewright(browsersOn ? core::kWordUnconfigInvisible : core::kWordIeUnconfig);
    else if (browsersOn)
        unconfigureBrowsersHere(nullptr);
    else
        browsercfg::UnconfigureInternetExplorer();
    if (relay.IsRunning()) relay.Stop();
    return browsersOn;
}

}  // namespace cl::protection
