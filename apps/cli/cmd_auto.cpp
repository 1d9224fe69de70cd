// auto: the automatic mode's Change IP and Restore IP, headless, with their progress printed;
// the exit status tells whether the change succeeded. Ctrl-C (or SIGTERM, SIGHUP) during a
// change stops it and restores: the service it started does not outlive the command.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "apps/cli/CliCommand.h"
#include "platform/base/StopSignals.h"
#include "protection/AutomaticMode.h"
#include "protection/ProtectionOwner.h"

namespace {

using cl::protection::AutomaticMode;

int usage() {
    std::fprintf(stderr, "usage: cloakline-cli auto change|restore\n");
    return 2;
}

int automatic(const cl::cli::Args& args) {
    if (args.size() != 1 || (args[0] != "change" && args[0] != "restore")) return usage();
    cl::protection::ProtectionOwner owner("cloakline-cli auto");
    if (!owner.owned()) {
        std::fprintf(stderr, "cloakline-cli auto: %s\n", owner.refusal().c_str());
        return 1;
    }
    // The flow's end arrives as SIGUSR1 beside the stop signals, all taken by sigwait here.
    sigset_t waitFor = cl::platform::blockStopSignals();
    sigset_t done;
    sigemptyset(&done);
    sigaddset(&done, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &done, nullptr);
    sigaddset(&waitFor, SIGUSR1);

    // The flows print from their worker thread too.
    std::mutex printing;
    const auto print = [&printing](const std::string& label, const std::string& text) {
        std::lock_guard lock(printing);
        std::printf("%s%s\n", label.c_str(), text.c_str());
        std::fflush(stdout);
    };
    AutomaticMode::View view;
    view.message = [&](const std::string& t) {
        if (!t.empty()) print("", t);
    };
    view.progress = [&](const std::string& t) { print("", t); };
    view.visibleAddress = [&](const std::string& a) { print("Visible IP Address: ", a); };
    view.proxyInUse = [&](const std::string& p) {
        if (!p.empty()) print("Proxy in use: ", p);
    };
    view.finished = [](AutomaticMode::Flow, bool) { ::kill(::getpid(), SIGUSR1); };
    AutomaticMode mode(view);
    const bool change = args[0] == "change";
    if (!(change ? mode.changeIp() : mode.restoreIp())) return 1;
    // A flow that is not stopped calls finished exactly once, so one signal always comes.
    int sig = 0;
    sigwait(&waitFor, &sig);
    if (sig != SIGUSR1) {
        // Whatever the flow got to, the service stops and the browsers go direct.
        mode.stop();
        print("", "interrupted: restoring the direct connection");
        mode.restoreIp();
        mode.wait();
        return 1;
    }
    mode.wait();
    return !change || mode.lastChangeOk() ? 0 : 1;
}

const cl::cli::CliCommand kAuto("auto", "auto change|restore", automatic);

}  // namespace
