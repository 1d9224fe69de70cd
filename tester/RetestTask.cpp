#include "tester/RetestTask.h"

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/Tunewright.h"
#include "tester/CarryCheck.h"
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
    // Each row once, in list order: the next row is the first one not tested yet, so a row
    // removed or moved meanwhile neither stops the run nor takes another row's result.
    RetestList::Done done;
    while (!t.stopped()) {
        const auto row = list_.firstNotDone(done);
        if (!row) break;
        ++done[row->address];
        list_.setResponseTime(*row, kTestingInProgress);
        const auto ms = ConnectTimer(row->address, t);
        if (t.stopped()) break;
        if (!ms) {
            list_.remove(*row);
            --done[row->address];
            continue;
        }
        const std::string responseTime = responseTimeText(*ms);
        storeString(settings::kTMPResponseTime, responseTime);
        // A row that connects but carries nothing goes as a dead one does.
        const CarryResult carry = checkCarrying(row->address, t);
        if (t.stopped()) break;
        if (!carry.carried) {
            list_.remove(*row);
            --done[row->address];
            continue;
        }
        storeString(settings::kTMPDownloadSpeed, carry.speed);
        list_.replace(*row, responseTime, carry.speed);
    }
    ownTraffic.end();
    if (!t.stopped()) list_.save();
    return 1;
}

}  // namespace cl::tester
