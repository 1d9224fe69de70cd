#include "cleaner/AutoCleanWorker.h"

#include <algorithm>

#include "cleaner/CleaningTasks.h"
#include "cleaner/PrivacyPageModel.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"

namespace cl::cleaner {

namespace {
constexpr std::chrono::milliseconds kMinute{60000};
}

bool SteadyWaiter::waitFor(std::chrono::milliseconds d) {
    // In steps of a day: a Sleep of billions of minutes would overflow the clock's count.
    constexpr std::chrono::milliseconds kStep = std::chrono::hours(24);
    while (d > std::chrono::milliseconds::zero()) {
        const auto step = std::min(d, kStep);
        if (!stop_.sleepFor(step)) break;
        d -= step;
    }
    return !stop_.stopped();
}

void SteadyWaiter::interrupt() {
    stop_.requestStop();
}

std::chrono::milliseconds autoCleanWait(const std::string& sleepText) {
    const std::uint32_t minutes = sleepTextToNumber(sleepText);
    return minutes == 0 ? kMinute : kMinute * static_cast<std::int64_t>(minutes);
}

AutoCleanWorker::AutoCleanWorker(std::unique_ptr<Waiter> waiter, CleanFn clean)
    : waiter_(waiter ? std::move(waiter) : std::make_unique<SteadyWaiter>()),
      clean_(clean ? std::move(clean) : [](const std::atomic<bool>& stop) {
          CleanOptions o;
          o.stop = &stop;
          RunCleaningTasks(o);
      }) {}

AutoCleanWorker::~AutoCleanWorker() {
    stop();
}

void AutoCleanWorker::start() {
    if (thread_.joinable() || stop_) return;
    thread_ = std::thread([this] { run(); });
}

void AutoCleanWorker::stop() {
    stop_ = true;
    waiter_->interrupt();
    if (thread_.joinable()) thread_.join();
}

void AutoCleanWorker::run() {
    while (!stop_) {
        if (core::RegDwordValue(core::settings::kAutoClean).Get() != 0) clean_(stop_);
        if (stop_) break;
        const auto wait = autoCleanWait(core::RegStringValue(core::settings::kSleep).Get());
        if (!waiter_->waitFor(wait)) break;
    }
}

}  // namespace cl::cleaner
