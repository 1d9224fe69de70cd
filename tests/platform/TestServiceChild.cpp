// A stand-in service for the service control tests, started through the service control.
// CL_TEST_SERVICE_MODE picks its behaviour:
//   "" (default)  reports running and ends on SIGTERM
//   ignore        reports running and ignores SIGTERM (only SIGKILL ends it)
//   silent        never reports a state
//   paused        reports paused
//   ready         like the default, and sets Ready to 1 once running, 0 at its end
// CL_TEST_SERVICE_LOG, when set, gets one line per start ("start PID") and per clean end.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/services/Services.h"

namespace {

using cl::platform::Services;
using cl::platform::ServiceState;

void logLine(const std::string& what) {
    const char* path = std::getenv("CL_TEST_SERVICE_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %d\n", what.c_str(), static_cast<int>(::getpid()));
        std::fclose(f);
    }
}

}  // namespace

int main() {
    const char* m = std::getenv("CL_TEST_SERVICE_MODE");
    const std::string mode = m ? m : "";
    logLine("start");

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    if (mode == "ignore")
        ::signal(SIGTERM, SIG_IGN);
    else
        ::sigprocmask(SIG_BLOCK, &set, nullptr);

    if (mode == "paused")
        Services::reportState(ServiceState::Paused);
    else if (mode != "silent")
        Services::reportState(ServiceState::Running);
    if (mode == "ready") cl::core::RegDwordValue(cl::core::settings::kReady).Set(1);

    if (mode == "ignore") {
        for (;;)
            ::pause();
    }
    int sig = 0;
    ::sigwait(&set, &sig);
    Services::reportState(ServiceState::StopPending);
    if (mode == "ready") cl::core::RegDwordValue(cl::core::settings::kReady).Set(0);
    logLine("stop");
    return 0;
}
