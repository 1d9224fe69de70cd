/*
 * Runs one Proxy Driver worker. Run pulls rows through DriverTable::NextProxy until it gets index
 * -1 or the token is stopped. testRow takes each row through address split, resolve, timed
 * connect, carry check, details lookup and POST probe, raising Percent in steps of 20. Every cell
 * write goes through set with the task's own stop token, so the table drops the writes of a
 * stopped worker. Results also go to settings: FAIL is set to 1 when a step fails, and
 * TMPResponseTime is stored once a connect succeeds.
 */
#include "tester/DriverTestTask.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "proxylist/ProxyRecord.h"
#include "tester/CarryCheck.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"
#include "tester/ProxyDriverModel.h"
#include "tester/StoreSetting.h"

namespace cl::tester {
namespace settings = core::settings;

DriverTestTask::DriverTestTask(DriverTable& table, std::chrono::milliseconds startDelay)
    : table_(table), startDelay_(startDelay) {}

// Stop runs while table_ and the per-test texts still exist, since Run and testRow use them.
DriverTestTask::~DriverTestTask() {
    Stop();
}

void DriverTestTask::set(int index, std::initializer_list<std::pair<Column, std::string>> cells) {
    table_.setCells(stopToken(), index, cells);
}

int DriverTestTask::Run(int) {
    // A stop during the start delay makes sleepFor return false, and the task ends without asking
    // for a row.
    if (startDelay_.count() > 0 && !stopToken().sleepFor(startDelay_)) return 1;
    while (!stopToken().stopped()) {
        // NextProxy also returns -1 when this worker was stopped or the run is no longer Running.
        const HandedRow row = table_.NextProxy(stopToken());
        if (row.index < 0) break;
        testRow(row);
    }
    return 1;
}

// Writes the whole failed form of the row in one call; an empty details text becomes kNA.
void DriverTestTask::failRow(int index, const std::string& details) {
    set(index, {{kPercent, "0"},
                {kProxyPort, proxy_},
                {kDetails, details.empty() ? std::string(kNA) : details},
                {kStatus, kStatusFailed},
                {kAvailable, kTextNotAvailable},
                {kResponseTime, kNA},
                {kDownloadSpeed, kNA},
                {kSupportsPost, kNA}});
}

void DriverTestTask::testRow(const HandedRow& row) {
    const core::StopToken& stop = stopToken();
    const int i = row.index;
    set(i, {{kStatus, kStatusRunning}});
    // An empty Proxy:Port cell leaves the row marked running and writes nothing more.
    if (row.proxy.empty()) return;
    proxy_ = row.proxy;
    set(i, {{kPercent, "0"}});
    const ProxyAddress addr = splitProxy(proxy_);
    set(i, {{kPercent, "20"}});

    Socket sock;
    if (!sock.valid()) {  // no socket: failed, but FAIL stays as it was
        failRow(i);
        return;
    }
    const auto target = resolveProxy(addr);
    if (!target) {
        // A resolve that failed because of a stop leaves FAIL as it was; the failRow write is then
        // dropped by the table.
        if (!stop.stopped()) storeDword(settings::kFAIL, 1);
        failRow(i);
        return;
    }
    set(i, {{kPercent, "40"}});
    const auto ms = timedConnect(sock, *target, stop, connectTimeout());
    // Only the connect time is measured on this socket; the later steps open their own HTTP
    // sessions.
    sock.close();
    // After a stop nothing is written, not even the failed row.
    if (stop.stopped()) return;
    if (!ms) {
        storeDword(settings::kFAIL, 1);
        failRow(i);
        return;
    }
    responseTime_ = responseTimeText(*ms);
    storeString(settings::kTMPResponseTime, responseTime_);
    set(i, {{kPercent, "60"}});

    // Passing means carrying: the row fails, its Details naming why, when the speed page
    // does not come back through the proxy.
    const CarryResult carry = checkCarrying(proxy_, stop);
    if (stop.stopped()) return;
    if (!carry.carried) {
        storeDword(settings::kFAIL, 1);
        failRow(i, carry.reason);
        return;
    }
    downloadSpeed_ = carry.speed;
    details_ = classifyCoDeeN(AddressDetails(addr.host, stop, carry.token));
    // The HTTPS mark follows a blank, or stands alone when the details are empty.
    if (carry.httpsRefused)
        details_ += (details_.empty() ? "" : " ") + std::string(proxylist::kNoHttpsMark);
    set(i, {{kPercent, "80"}});
    if (stop.stopped()) return;
    const int post = PostProbe(proxy_, stop);
    if (stop.stopped()) return;
    // A CoDeeN answer says nothing of POST support: shown as not known.
    supportsPost_ = post == -1 ? "No" : post >= 0 ? "Yes" : kNA;
    set(i, {{kPercent, "100"}});
    set(i, {{kProxyPort, proxy_},
            {kDetails, details_},
            {kStatus, kStatusTested},
            {kAvailable, kTextAvailable},
            {kResponseTime, responseTime_},
            {kDownloadSpeed, downloadSpeed_},
            {kSupportsPost, supportsPost_}});
}

}  // namespace cl::tester
