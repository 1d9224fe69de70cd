// service: start, stop or query a registered service (CLService when no name is given), as
// the desktop program does through the service control.
#include <cstdio>
#include <string>

#include "apps/cli/CliCommand.h"
#include "core/Installation.h"
#include "platform/services/Services.h"

namespace {

using cl::platform::Services;

// Runs the service command: it checks the name, prints the status text for "status", and otherwise
// starts or stops the service only once it is registered. A failed start or stop prints its
// reason. Exit codes are 2 for a usage or name error, 1 for an unregistered or unchanged service,
// and 0 for success.
int usage() {
    std::fprintf(stderr, "usage: cloakline-cli service start|stop|status [NAME]\n");
    return 2;
}

int service(const cl::cli::Args& args) {
    if (args.empty() || args.size() > 2) return usage();
    const std::string& verb = args[0];
    // "service stop" acts on kServiceName, while "service stop foo" acts on foo.
    const std::string name = args.size() == 2 ? args[1] : cl::core::kServiceName;
    if (!Services::validName(name)) {
        std::fprintf(stderr, "cloakline-cli service: not a service name: %s\n", name.c_str());
        return 2;
    }
    if (verb == "status") {
        const std::string status = Services::status(name);
        // An empty status text is taken to mean that no such service is registered.
        if (status.empty()) {
            std::fprintf(stderr, "%s is not registered\n", name.c_str());
            return 1;
        }
        std::printf("%s\n", status.c_str());
        return 0;
    }
    // A bad verb is caught only after the name check, so "service bogus" with a bad name reports
    // the name first.
    if (verb != "start" && verb != "stop") return usage();
    if (!Services::imagePath(name)) {
        std::fprintf(stderr, "%s is not registered\n", name.c_str());
        return 1;
    }
    const bool start = verb == "start";
    std::string why;
    // On failure, why is filled with the reason; the stop passes kStopBound as its bound.
    if (start ? !Services::start(name, &why) : !Services::stop(name, Services::kStopBound, &why)) {
        std::fprintf(stderr, "%s cannot be %s: %s\n", name.c_str(), start ? "started" : "stopped",
                     why.c_str());
        return 1;
    }
    std::printf("%s %s\n", name.c_str(), start ? "started" : "stopped");
    return 0;
}

const cl::cli::CliCommand kService("service", "service start|stop|status [NAME]", service);

}  // namespace
