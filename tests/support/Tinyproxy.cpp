#include "tests/support/Tinyproxy.h"

#include <filesystem>

#include "platform/base/AtomicFile.h"
#include "tests/support/Net.h"

namespace cl::test {

Tinyproxy::Tinyproxy(const std::string& workDir, const std::string& extraConfig) {
    std::filesystem::create_directories(workDir);
    port_ = freePort();
    const std::string conf = workDir + "/tinyproxy-" + std::to_string(port_) + ".conf";
    std::string text = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 60\nMaxClients 512\nAllow 127.0.0.1\n"
                       "LogLevel Critical\n" +
                       extraConfig + "\n";
    platform::writeFileAtomic(conf, text);
    proc_ = Process({"tinyproxy", "-d", "-c", conf}, "", workDir + "/tinyproxy.log");
    ok_ = proc_.started() && waitForPort(port_);
}

}  // namespace cl::test
