#include "tests/support/Tinyproxy.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/AtomicFile.h"
#include "tests/support/Net.h"

namespace cl::test {

namespace {
// Only a root that sees every uid can change to nobody; the root of a user namespace (for
// example under unshare -r) cannot, and tinyproxy would stop.
bool fullUidMap() {
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 1, outside = 1, count = 0;
    return map >> inside >> outside >> count && inside == 0 && outside == 0 &&
           count == 4294967295ul;
}
}  // namespace

Tinyproxy::Tinyproxy(const std::string& workDir, const std::string& extraConfig) {
    std::filesystem::create_directories(workDir);
    port_ = freePort();
    const std::string conf = workDir + "/tinyproxy-" + std::to_string(port_) + ".conf";
    std::string text = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 60\nMaxClients 512\nAllow 127.0.0.1\n"
                       "LogLevel Critical\n" +
                       extraConfig + "\n";
    if (::geteuid() == 0 && fullUidMap()) text += "User nobody\nGroup nogroup\n";
    platform::writeFileAtomic(conf, text);
    proc_ = Process({"tinyproxy", "-d", "-c", conf}, "", workDir + "/tinyproxy.log");
    ok_ = proc_.started() && waitForPort(port_);
}

}  // namespace cl::test
