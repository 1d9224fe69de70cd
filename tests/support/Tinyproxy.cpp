#include "tests/support/Tinyproxy.h"

#include <chrono>
#include <filesystem>

#include "platform/base/AtomicFile.h"
#include "tests/support/Net.h"

namespace cl::test {

namespace {

// True once tinyproxy accepts on port; false when it ended first (the port was taken) or
// did not come up in time.
bool cameUp(Process& proc, const std::string& host, int port) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (proc.wait(std::chrono::milliseconds(0))) return false;
        if (waitForPort(host, port, std::chrono::milliseconds(50)))
            return !proc.wait(std::chrono::milliseconds(0));
    }
    return false;
}

}  // namespace

// tinyproxy refuses "Port 0", so the port is picked here; another process may take it first,
// and then tinyproxy ends at once and a new port is tried.
Tinyproxy::Tinyproxy(const std::string& workDir, const std::string& extraConfig,
                     const std::string& listen)
    : listen_(listen) {
    std::filesystem::create_directories(workDir);
    for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
        proc_.stop();
        port_ = freePort();
        const std::string conf = workDir + "/tinyproxy-" + std::to_string(port_) + ".conf";
        std::string text = "Port " + std::to_string(port_) + "\nListen " + listen +
                           "\nTimeout 60\nMaxClients 512\nAllow " + listen +
                           "\n"
                           "LogLevel Critical\n" +
                           extraConfig + "\n";
        platform::writeFileAtomic(conf, text);
        proc_ = Process({"tinyproxy", "-d", "-c", conf}, "", workDir + "/tinyproxy.log");
        ok_ = proc_.started() && cameUp(proc_, listen, port_);
    }
}

}  // namespace cl::test
