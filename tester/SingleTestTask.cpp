/*
 * Runs the test of one proxy on a worker thread and shows each step in the test window. A connect
 * to the proxy is timed, then checkCarrying fetches the speed page through it. Progress moves 0,
 * 20, 40, 60, 90, 100 as rows and statuses are added. Results go to the settings values before the
 * window is finished. Failures after the first row is shown go through fail(), and a stopped token
 * after a blocking step ends the run with -1 and no more window calls.
 */
#include "tester/SingleTestTask.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "tester/CarryCheck.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"
#include "tester/ProxyTestWindowModel.h"
#include "tester/StoreSetting.h"

namespace cl::tester {
namespace settings = core::settings;

SingleTestTask::SingleTestTask(ProxyTestWindowModel& window, std::string proxy)
    : window_(window), proxy_(std::move(proxy)) {}

SingleTestTask::~SingleTestTask() {
    Stop();
}

std::string SingleTestTask::shownSpeed(const std::string& speed) {
    // A speed whose text starts with "0.00 " reads as 0.0001 KB/s, e.g. "0.00 KB/s"; "0.005 KB/s"
    // has '5' at index 4 and "0.00" alone is too short, so both pass unchanged.
    return speed.rfind("0.00", 0) == 0 && speed.size() > 4 && speed[4] == ' ' ? "0.0001 KB/s"
                                                                              : speed;
}

int SingleTestTask::fail(const std::string& reason) {
    const core::StopToken& t = stopToken();
    // A stopped run leaves the window untouched and stores nothing.
    if (t.stopped()) return -1;
    window_.clearRows(t);
    window_.appendRow(t, kRowNotAvailable, kResponseFailure);
    if (!reason.empty()) window_.appendRow(t, kRowReason, reason);
    window_.setProgress(t, 100);
    window_.setStatus(t, kStatusFailedConnect);
    storeDword(settings::kFAIL, 1);
    window_.finish(t, -1);
    return -1;
}

int SingleTestTask::Run(int) {
    const core::StopToken& t = stopToken();
    // With no proxy no rows are added; only FAIL and the finish are set.
    if (proxy_.empty()) {
        storeDword(settings::kFAIL, 1);
        window_.finish(t, -1);
        return -1;
    }
    window_.appendRow(t, kRowInitializing);
    window_.setProgress(t, 0);
    window_.setStatus(t, kStatusInitializing);

    window_.setProgress(t, 20);
    window_.setStatus(t, kStatusEstablishing);
    Socket sock;
    // A socket that could not be made and an address that does not resolve both end in the same
    // Connection Failure, with no Reason row.
    if (!sock.valid()) return fail();
    const auto target = resolveProxy(splitProxy(proxy_));
    if (!target) return fail();

    // Response indexes 0, 1 and 2 follow the order in which the Initializing, Response Time and
    // Download speed rows are appended.
    window_.setResponse(t, 0, kRowDone);
    window_.appendRow(t, kRowResponseTime);
    window_.setProgress(t, 40);
    window_.setStatus(t, kStatusConnecting);
    const auto ms = timedConnect(sock, *target, t, connectTimeout());
    // Closed before the stop check, so the socket is released on the stopped path too; it is used
    // only to time the connect.
    sock.close();
    if (t.stopped()) return -1;
    if (!ms) return fail();
    const std::string responseTime = responseTimeText(*ms);
    storeString(settings::kTMPResponseTime, responseTime);
    window_.setResponse(t, 1, responseTime);
    window_.appendRow(t, kRowDownloadSpeed);
    window_.setProgress(t, 60);
    window_.setStatus(t, kStatusAcquiring);

    // Passing means carrying: a proxy that connects but does not bring the speed page back
    // (another kind of server, one that wants a password, one that says nothing) fails, and
    // the window says what it is.
    const CarryResult carry = checkCarrying(proxy_, t);
    if (t.stopped()) return -1;
    if (!carry.carried) return fail(carry.reason);
    storeString(settings::kTMPDownloadSpeed, carry.speed);
    // TMPNoHttps is written on every pass, 1 or 0, so no earlier run's value is left; a proxy that
    // refuses HTTPS still passes and gets a Reason row.
    storeDword(settings::kTMPNoHttps, carry.httpsRefused ? 1 : 0);
    window_.setResponse(t, 2, shownSpeed(carry.speed));
    if (carry.httpsRefused) window_.appendRow(t, kRowReason, carry.reason);

    window_.setProgress(t, 90);
    window_.appendRow(t, kRowDone);
    window_.setProgress(t, 100);
    window_.setStatus(t, kStatusDone);
    storeDword(settings::kFAIL, 0);
    window_.finish(t, 1);
    return 1;
}

}  // namespace cl::tester
