/*
 * Starts cloakline-cli relay on a port it picks, and reads that port back from a file in a private
 * temporary folder that the destructor removes.
 */
#include "tests/support/RelayProcess.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "tests/support/TempPrefix.h"

namespace cl::test {

RelayProcess::RelayProcess(const std::string& upstream, const std::string& logDir) {
    std::string dir = (std::filesystem::temp_directory_path() / "cloakline-relay-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; when it fails nothing starts and running() stays
    // false.
    if (!::mkdtemp(dir.data())) return;
    portDir_ = dir;
    const std::string portFile = dir + "/port";
    // Port 0: the relay takes a free port itself and says which, so nothing can race for it.
    proc_ = Process({programPath("cloakline-cli"), "relay", "--port", "0", "--port-file", portFile,
                     "--upstream", upstream},
                    logDir.empty() ? "" : logDir + "/relay.out",
                    logDir.empty() ? "" : logDir + "/relay.err");
    // readPortFile gives 0 when the relay exits first or the file does not come within 10 s, and
    // that leaves ok_ false.
    if (proc_.started()) port_ = readPortFile(portFile, proc_);
    ok_ = port_ > 0;
}

RelayProcess::~RelayProcess() {
    std::error_code ignored;
    // This body runs before the destructor of proc_ stops the relay.
    if (!portDir_.empty()) std::filesystem::remove_all(portDir_, ignored);
}

}  // namespace cl::test
