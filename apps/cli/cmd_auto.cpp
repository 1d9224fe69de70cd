// auto: the automatic mode's Change IP and Restore IP, headless, with their progress printed;
// the exit status tells whether the change succeeded.
#include <cstdio>
#include <mutex>
#include <string>

#include "apps/cli/CliCommand.h"
#include "protection/AutomaticMode.h"

namespace {

using cl::protection::AutomaticMode;

int usage() {
    std::fprintf(stderr, "usage: cloakline-cli auto change|restore\n");
    return 2;
}

int automatic(const cl::cli::Args& args) {
    if (args.size() != 1 || (args[0] != "change" && args[0] != "restore")) return usage();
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
    AutomaticMode mode(view);
    const bool change = args[0] == "change";
    if (!(change ? mode.changeIp() : mode.restoreIp())) return 1;
    mode.wait();
    return !change || mode.lastChangeOk() ? 0 : 1;
}

const cl::cli::CliCommand kAuto("auto", "auto change|restore", automatic);

}  // namespace
