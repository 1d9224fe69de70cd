#include "tester/RetestTask.h"

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/Tunewright.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"
#include "tester/SingleTestTask.h"
#include "tester/StoreSetting.h"

namespace cl::tester {
namespace settings = core::settings;

RetestTask::~RetestTask() {
    Stop();
}

int RetestTask::Run(int) {
    const core::StopToken& t = stopToken();
    core::OwnTrafficScope ownTraffic;
    // A removed row's successor moves into its place and is tested next.
    for (std::size_t i = 0; !t.stopped();) {
        const auto row = list_.row(i);
        if (!row) break;
        list_.setResponseTime(i, kTestingInProgress);
        const auto ms = ConnectTimer(row->address, t);
        if (t.stopped()) break;
        if (!ms) {
            list_.remove(i);
            continue;
        }
        const std::string responseTime = responseTimeText(*ms);
        storeString(settings::kTMPResponseTime, responseTime);
        const std::string speed = timedSpeedFetch(row->address, t).value_or(kNAShort);
        if (t.stopped()) break;
        storeString(settings::kTMPDownloadSpeed, speed);
        list_.replace(i, row->address, row->country, responseTime, speed);
        ++i;
    }
    ownTraffic.end();
    if (!t.stopped()) list_.save();
    return 1;
}

}  // namespace cl::tester
