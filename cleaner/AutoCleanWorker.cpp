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

std::chrono::milliseconds autoCleanWait(const std::string& sleepText) {
    const std::uint32_t minutes = sleepTextToNumber(sleepText);
    return minutes == 0 ? kMinute : kMinute * static_cast<std::int64_t>(minutes);
}

AutoCleanWorker::AutoCleanWorker(core::Clock& clock, CleanFn clean)
    : clock_(clock), clean_(clean ? std::move(clean) : [](const core::StopToken& stop) {
          CleanOptions o;
          o.stop = &stop;
          RunCleaningTasks(o);
      }) {}

AutoCleanWorker::~AutoCleanWorker() {
    stop();
}

void AutoCleanWorker::start() {
    if (stopped_) return;
    Start();  // refused while the thread is there
}

void AutoCleanWorker::stop() {
    stopped_ = true;
    Stop();
}

bool AutoCleanWorker::wait(std::chrono::milliseconds d) {
    // In steps of a day: a Sleep of billions of minutes would overflow the clock's count.
    constexpr std::chrono::milliseconds kStep = std::chrono::hours(24);
    while (d > std::chrono::milliseconds::zero()) {
        const auto step = std::min(d, kStep);
        if (!clock_.sleepFor(step, &stopToken())) return false;
        d -= step;
    }
    return !stopToken().stopped();
}

int AutoCleanWorker::Run(int) {
    const core::StopToken& stop = stopToken();
    while (!stop.stopped()) {
        if (core::RegDwordValue(core::settings::kAutoClean).Get() != 0) clean_(stop);
        if (stop.stopped()) break;
        if (!wait(autoCleanWait(core::RegStringValue(core::settings::kSleep).Get()))) break;
    }
    return 1;
}

}  // namespace cl::cleaner
