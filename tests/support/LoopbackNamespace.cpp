/*
 * Runs the test binary again inside new user, network, mount and PID namespaces made by unshare.
 * First it checks that unshare and ip are on PATH. It then tries unshare with `true`, to tell a
 * system that forbids namespaces apart from a test that fails. The inner shell brings loopback up,
 * runs the setup, and execs this binary filtered to one suite. An environment variable, set only
 * around the run, marks the inner process. runWithLocalNames adds a hosts file bound over
 * /etc/hosts.
 */
#include "tests/support/LoopbackNamespace.h"

#include <cstdlib>
#include <filesystem>

#include "platform/base/AtomicFile.h"

namespace cl::test {
namespace {

constexpr const char* kInside = "CL_LOOPBACK_NETNS";
constexpr int kSkip = 77;
// -r maps the current user to root in a new user namespace, so the other namespaces need no
// privilege. --kill-child ends the inner tree when unshare dies.
const std::vector<std::string> kUnshare = {"unshare", "--net",        "-r",          "--pid",
                                           "--fork",  "--kill-child", "--mount-proc"};

}  // namespace

bool insideLoopbackNamespace() {
    return std::getenv(kInside) != nullptr;
}

NamespaceRun runInLoopbackNamespace(const std::string& filter, const std::string& setup,
                                    const std::vector<std::string>& args,
                                    std::chrono::seconds timeout) {
    NamespaceRun r;
    if (!onPath("unshare") || !onPath("ip")) {
        r.skipReason = "unshare or ip (util-linux, iproute2) is not installed";
        return r;
    }
    std::vector<std::string> probe = kUnshare;
    probe.push_back("true");
    const auto p = run(probe, "", std::chrono::seconds(10));
    if (p.exitCode != 0) {
        r.skipReason = "no private network namespace here: " + p.err;
        return r;
    }
    std::vector<std::string> argv = kUnshare;
    // For example, filter "S.*" with an empty setup gives "ip link set lo up || exit 77; exec
    // \"$0\" --gtest_filter=S.*". Here $0 is the binary path passed after the script, and args
    // become $1 onward.
    const std::string script = "ip link set lo up || exit 77; " +
                               (setup.empty() ? std::string() : setup + " || exit 77; ") +
                               "exec \"$0\" --gtest_filter=" + filter;
    argv.insert(argv.end(),
                {"sh", "-c", script, std::filesystem::read_symlink("/proc/self/exe").string()});
    argv.insert(argv.end(), args.begin(), args.end());
    ::setenv(kInside, "1", 1);
    r.result = run(argv, "", timeout);
    ::unsetenv(kInside);
    // The script exits 77 when loopback or the setup fails, so that code is reported as a skip and
    // not as a test failure.
    if (r.result.exitCode == kSkip) r.skipReason = "cannot set up the namespaces: " + r.result.err;
    return r;
}

NamespaceRun runWithLocalNames(const std::string& filter, const std::vector<std::string>& names,
                               const std::string& folder, const std::string& setup,
                               std::chrono::seconds timeout) {
    // Returns a NamespaceRun whose skipReason is filled and whose result is empty.
    if (!onPath("mount")) return {"mount is not installed", {}};
    std::string hosts = "127.0.0.1 localhost\n";
    for (const auto& name : names)
        hosts += "127.0.0.1 " + name + "\n";
    const std::string path = folder + "/hosts";
    if (!platform::writeFileAtomic(path, hosts)) return {"cannot write " + path, {}};
    // The hosts path goes in as the only argument, so the mount command reads it as "$1". The bind
    // runs only if the caller's setup succeeded.
    return runInLoopbackNamespace(
        filter, (setup.empty() ? std::string() : setup + " && ") + "mount --bind \"$1\" /etc/hosts",
        {path}, timeout);
}

std::string realAddressSetup(const std::string& address) {
    // Adds a veth pair cltest0/cltest1 inside the namespace; every step is joined with &&, so the
    // first failure makes the setup fail.
    return "ip link add cltest0 type veth peer name cltest1 && ip addr add " + address +
           "/24 dev cltest0 && ip link set cltest0 up && ip link set cltest1 up && "
           "ip route add default dev cltest0";
}

void clearProxyEnvironment() {
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"})
        ::unsetenv(v);
}

bool onPath(const std::string& program) {
    // The program name is passed as $0 and not pasted into the command text, so the shell does not
    // parse it.
    return run({"sh", "-c", "command -v \"$0\" >/dev/null", program}, "", std::chrono::seconds(10))
               .exitCode == 0;
}

}  // namespace cl::test
