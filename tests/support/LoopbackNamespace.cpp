#include "tests/support/LoopbackNamespace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace cl::test {

namespace {

constexpr int kSkip = 77;

bool onPath(const std::string& program) {
    for (const auto& dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"})
        if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

NamespaceRun loopbackNamespace(const char* marker, const std::string& filter,
                               const std::vector<std::string>& programs,
                               std::chrono::seconds timeout) {
    NamespaceRun out;
    if (std::getenv(marker)) {
        for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                              "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(v);
        out.inside = true;
        return out;
    }
    std::vector<std::string> needed = programs;
    needed.insert(needed.end(), {"unshare", "ip"});
    for (const auto& p : needed) {
        if (!onPath(p)) {
            out.skipped = true;
            out.reason = p + " is not installed";
            return out;
        }
    }
    const auto probe =
        run({"unshare", "--net", "-r", "--pid", "--fork", "--kill-child", "--mount-proc", "true"},
            "", std::chrono::seconds(10));
    if (probe.exitCode != 0) {
        out.skipped = true;
        out.reason = "no private network namespace here: " + probe.err;
        return out;
    }
    ::setenv(marker, "1", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    out.result =
        run({"unshare", "--net", "-r", "--pid", "--fork", "--kill-child", "--mount-proc", "sh",
             "-c", "ip link set lo up || exit 77; exec \"$0\" --gtest_filter=" + filter, self},
            "", timeout);
    ::unsetenv(marker);
    if (out.result.exitCode == kSkip) {
        out.skipped = true;
        out.reason = "cannot bring up loopback: " + out.result.err;
    }
    return out;
}

}  // namespace cl::test
