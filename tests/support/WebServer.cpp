#include "tests/support/WebServer.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {

// Delegates with default Options: an empty list, no files, the Germany countries line, and
// ServerHost set.
WebServer::WebServer(const std::string& workDir) : WebServer(workDir, Options{}) {}

WebServer::WebServer(const std::string& workDir, Options options) {
    std::filesystem::create_directories(workDir);
    std::string dir = workDir + "/webserver-XXXXXX";
    // When mkdtemp fails, every path stays empty and nothing starts, so running() is false.
    if (!::mkdtemp(dir.data())) return;
    std::filesystem::create_directories(dir + "/files");
    listFile_ = dir + "/list.txt";
    filesDir_ = dir + "/files";
    countriesFile_ = dir + "/countries.txt";
    logFile_ = dir + "/requests.log";
    platform::writeFileAtomic(listFile_, options.list);
    platform::writeFileAtomic(countriesFile_, options.countries);
    for (const auto& [name, bytes] : options.files)
        writeFile(name, bytes);

    const std::string portFile = dir + "/port";
    // Port 0: the server takes a free port itself and says which, so nothing can race for it.
    std::vector<std::string> argv = {programPath("cloakline-webserver"), "--listen", "127.0.0.1:0",
                                     "--port-file", portFile, "--list", listFile_, "--files",
                                     filesDir_, "--countries", countriesFile_,
                                     // Tests ask as often as they like unless they test the limit.
                                     "--rate-limit", "0"};
    argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
    // The server's stderr goes to logFile_, and its stdout to /dev/null.
    proc_ = Process(argv, "", logFile_);
    if (proc_.started()) port_ = readPortFile(portFile, proc_);
    ok_ = port_ > 0;
    if (ok_ && options.setServerHost) {
        const std::string value = host() + '\0';
        platform::Registry::setValue(platform::Hive::LocalMachine, core::settings::kProductKey,
                                     "ServerHost", platform::kRegSz, value);
    }
}

bool WebServer::writeList(const std::string& text) const {
    return platform::writeFileAtomic(listFile_, text);
}

bool WebServer::writeFile(const std::string& name, const std::string& bytes) const {
    return platform::writeFileAtomic(filesDir_ + "/" + name, bytes);
}

}  // namespace cl::test
