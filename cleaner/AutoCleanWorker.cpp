/*
 * Runs automatic cleaning on a WorkerThread. Run loops through cleaning and waiting, reading
 * AutoClean and Sleep afresh each round. The stopped_ flag keeps start() from restarting the
 * thread after stop().
 */
#include "cleaner/AutoCleanWorker.h"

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
    // A Sleep text of "15" gives 15 × 60000 = 900000 ms. A result of 0 gives 60000 ms.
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
    // stopped_ is never cleared, so a stopped worker cannot be started again.
    if (stopped_) return;
    Start();  // refused while the thread is there
}

void AutoCleanWorker::stop() {
    stopped_ = true;
    Stop();
}

int AutoCleanWorker::Run(int) {
    const core::StopToken& stop = stopToken();
    while (!stop.stopped()) {
        if (core::RegDwordValue(core::settings::kAutoClean).Get() != 0) clean_(stop);
        // Checked again after cleaning so that a stop that came during the clean does not begin
        // another wait.
        if (stop.stopped()) break;
        const auto wait = autoCleanWait(core::RegStringValue(core::settings::kSleep).Get());
        // sleepFor returns false when the stop token ends the wait, which leaves the loop at once.
        if (!clock_.sleepFor(wait, &stop)) break;
    }
    return 1;
}

}  // namespace cl::cleaner
