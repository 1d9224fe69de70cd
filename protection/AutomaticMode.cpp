#include "protection/AutomaticMode.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "browsercfg/InternetSettings.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/ServiceProgress.h"
#include "core/Settings.h"
#include "core/StopToken.h"
#include "core/Tunewright.h"
#include "core/TunewrightWords.h"
#include "core/WorkerThread.h"
#include "platform/base/Text.h"
#include "platform/services/Services.h"
#include "tester/AddressCheck.h"

namespace cl::protection {
namespace {

namespace settings = core::settings;
using platform::Services;

void stopService() {
    Services::stop(core::kServiceName);
}

// A Ready left at 1 by a service that ended uncleanly must not pass for the new start's.
// Empty when started; else what in the service's run files keeps it from starting, which no
// wait mends (a start that failed otherwise is waited for and retried as usual).
std::string startService() {
    core::RegDwordValue(settings::kReady).Store(0);
    if (Services::start(core::kServiceName)) return {};
    return Services::runFileFault(core::kServiceName);
}

// The service's progress when it was written since `since` (within a second: file times are
// coarse); a run before it (one that died) left the rest.
std::optional<core::ServiceProgress> startedProgress(std::filesystem::file_time_type since) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(core::serviceProgressPath(), ec);
    if (ec || written < since - std::chrono::seconds(1)) return std::nullopt;
    return core::readServiceProgress();
}

// The worker thread of one flow.
class FlowTask final : public core::WorkerThread {
  public:
    ~FlowTask() override { Stop(); }
    std::function<void(const core::StopToken&)> body;

  protected:
    int Run(int) override {
        body(stopToken());
        return 1;
    }
};

}  // namespace

struct AutomaticMode::Impl {
    View view;
    Options options;
    std::string real;  // the real address found when the page was created
    FlowTask task;
    std::atomic<bool> lastOk{false};
    std::mutex faultMutex;
    std::string lastFault;  // under faultMutex

    template <class F, class... A>
    static void call(const F& f, A&&... a) {
        if (f) f(std::forward<A>(a)...);
    }
    void progress(const std::string& line) const { call(view.progress, line); }

    bool startFlow(std::function<void(const core::StopToken&)> body) {
        if (task.running()) return false;
        task.Join();
        task.body = std::move(body);
        return task.Start();
    }

    std::string checkVisible(const core::StopToken* stop) const {
        return tester::addressCheckAttempts(tester::kRefreshAttempts, stop,
                                            options.addressCheckDelay);
    }

    // The end of the change and restore workers: the visible address shown, the indicator
    // stopped, both buttons enabled again.
    void refresh(const core::StopToken* stop) {
        const std::string visible = checkVisible(stop);
        if (stop && stop->stopped()) return;
        call(view.visibleAddress, visible);
        call(view.busy, false);
        call(view.buttons, true, true);
    }

    // The service cannot start at all: the change ends now, saying why.
    bool cannotStart(const std::string& fault) {
        {
            std::lock_guard lock(faultMutex);
            lastFault = "CLService cannot be started: " + fault;
        }
        progress("CLService cannot be started: " + fault);
        return false;
    }

    // Steps 7 to 10 of a change: true once the service reports Ready within its allowance.
    bool startAndWaitReady(const core::StopToken& stop) {
        const std::string status = Services::status(core::kServiceName);
        progress("CLService is " + (status.empty() ? std::string("not available") : status));
        if (status != "stopped") stopService();
        progress("starting CLService");
        const auto started = std::filesystem::file_time_type::clock::now();
        if (const std::string fault = startService(); !fault.empty()) return cannotStart(fault);
        const unsigned timeOut = core::RegDwordValue(settings::kTimeOut).Get();
        const unsigned retry = core::RegDwordValue(settings::kRetry).Get();
        core::Clock& clock = *options.clock;
        for (unsigned restarts = 0;; ++restarts) {
            for (unsigned wait = 0; wait < timeOut; ++wait) {
                if (core::RegDwordValue(settings::kReady).Get() == 1) return true;
                // Nothing to test (no list, the server out of reach): no wait and no restart
                // mends that, so the change fails now, with the service's reason.
                if (const auto p = startedProgress(started);
                    p && p->phase == core::ServiceProgress::Phase::Failed && p->total == 0) {
                    progress("CLService has nothing to test: " + p->reason);
                    return false;
                }
                progress(platform::format("waiting for CLService (%u of %u)", wait + 1, timeOut));
                if (!clock.sleepFor(kReadyWait, &stop)) return false;
            }
            if (restarts >= retry) return false;
            progress(platform::format("restarting CLService (%u of %u)", restarts + 1, retry));
            stopService();
            progress("starting CLService");
            if (const std::string fault = startService(); !fault.empty()) return cannotStart(fault);
        }
    }

    void changeWorker(const core::StopToken& stop) {
        {
            std::lock_guard lock(faultMutex);
            lastFault.clear();
        }
        call(view.busy, true);
        const bool ok = startAndWaitReady(stop);
        if (stop.stopped()) return;
        const std::string connection = browsercfg::GetCurrentConnectionName();
        if (!ok) {
            browsercfg::DisableConnectionProxy(connection);
            stopService();
        }
        // Also after a failure: the browsers stay pointed at the local port, as Tunewright
        // configured them, until the switch to manual mode takes the settings away.
        browsercfg::SetConnectionOptions(connection, browsercfg::relayProxyText());
        lastOk = ok;
        refresh(&stop);
        if (stop.stopped()) return;
        call(view.message, ok ? std::string() : std::string(kMsgChangeFailed));
        call(view.proxyInUse, ok ? core::RegStringValue(settings::kAutomaticProxy).Get() : "");
        call(view.finished, Flow::Change, ok);
    }

    void restoreWorker(const core::StopToken& stop) {
        call(view.busy, true);
        stopService();
        browsercfg::DisableConnectionProxy(browsercfg::GetCurrentConnectionName());
        refresh(&stop);
        if (stop.stopped()) return;
        call(view.message, std::string());
        call(view.proxyInUse, std::string());
        call(view.finished, Flow::Restore, true);
    }
};

AutomaticMode::AutomaticMode(View view) : AutomaticMode(std::move(view), Options()) {}

AutomaticMode::AutomaticMode(View view, Options options) : impl_(std::make_unique<Impl>()) {
    impl_->view = std::move(view);
    impl_->options = options;
    if (!impl_->options.clock) impl_->options.clock = &core::Clock::system();
}

AutomaticMode::~AutomaticMode() {
    // The worker uses the rest of Impl: it ends before any of it goes.
    impl_->task.Stop();
}

void AutomaticMode::checkAddresses(const core::StopToken* stop) {
    const auto delay = impl_->options.addressCheckDelay;
    impl_->real = tester::addressCheckAttempts(tester::kPageCreationAttempts, stop, delay);
    if (stop && stop->stopped()) return;
    Impl::call(impl_->view.realAddress, impl_->real);
    const std::string visible =
        tester::addressCheckAttempts(tester::kPageCreationAttempts, stop, delay);
    if (stop && stop->stopped()) return;
    Impl::call(impl_->view.visibleAddress, visible);
}

bool AutomaticMode::changeIp() {
    Impl& d = *impl_;
    if (d.task.running()) return false;
    Impl::call(d.view.buttons, false, true);
    Impl::call(d.view.message, std::string(kMsgChanging));
    Impl::call(d.view.realAddress, d.real);
    // Stopping the running service may take seconds: the flow's thread does it first.
    if (!d.startFlow([&d](const core::StopToken& stop) {
            stopService();
            if (stop.stopped()) return;
            Impl::call(d.view.buttons, false, false);
            d.changeWorker(stop);
        }))
        return false;
    core::startTunewright(core::kWordConfigInvisible);
    core::RegDwordValue(settings::kUseProxyAutomatic).Store(1);
    return true;
}

bool AutomaticMode::restoreIp() {
    Impl& d = *impl_;
    if (d.task.running()) return false;
    Impl::call(d.view.message, std::string(kMsgChanging));
    Impl::call(d.view.buttons, false, true);
    Impl::call(d.view.realAddress, d.real);
    if (!d.startFlow([&d](const core::StopToken& stop) { d.restoreWorker(stop); })) return false;
    core::startTunewright(core::kWordUnconfigInvisible);
    core::RegDwordValue(settings::kUseProxyAutomatic).Store(0);
    return true;
}

bool AutomaticMode::running() const {
    return impl_->task.running();
}

void AutomaticMode::wait() {
    impl_->task.Join();
}

void AutomaticMode::stop() {
    impl_->task.Stop();
}

bool AutomaticMode::lastChangeOk() const {
    return impl_->lastOk;
}

std::string AutomaticMode::lastChangeFault() const {
    std::lock_guard lock(impl_->faultMutex);
    return impl_->lastFault;
}

void AutomaticMode::switchToManual(const core::StopToken* stop) {
    Impl& d = *impl_;
    // A change still waiting for the service would point the browsers at it again later.
    d.task.Stop();
    // The restore worker's refresh, then the change worker's. A stop cuts what is only shown;
    // the switch itself is carried out.
    d.refresh(stop);
    d.refresh(stop);
    if (!stop || !stop->stopped()) {
        Impl::call(d.view.message, std::string());
        Impl::call(d.view.proxyInUse, std::string());
        d.options.clock->sleepFor(kSwitchPause, stop);
    }
    stopService();
    browsercfg::DisableConnectionProxy(browsercfg::GetCurrentConnectionName());
    core::startTunewright(core::kWordUnconfigInvisible);
    // The service is stopped and the browsers come off its port: a change that failed left
    // the value at 1, and the exit and the next start's repair would take it for protection.
    core::RegDwordValue(settings::kUseProxyAutomatic).Store(0);
    core::RegStringValue(settings::kLastMode).Store(kModeManual);
}

void AutomaticMode::manualPageFailed() {
    core::RegStringValue(settings::kLastMode).Store(kModeAutomatic);
}

void switchToAutomaticMode() {
    core::RegStringValue(settings::kLastMode).Store(kModeAutomatic);
}

bool automaticPageAtStartup() {
    const unsigned start = core::RegDwordValue(settings::kStartAutomaticMode).Get();
    return start == 1 ||
           (start == 0 && core::RegStringValue(settings::kLastMode).Get() == kModeAutomatic);
}

bool stopAutomaticService() {
    return Services::stop(core::kServiceName);
}

}  // namespace cl::protection
