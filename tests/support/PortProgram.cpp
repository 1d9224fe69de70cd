/*
 * Starts a server command on a port from freePort and retries with a fresh port, up to five times,
 * until the process started, the port accepts within 10 s and the program has not exited
 * meanwhile.
 */
#include "tests/support/PortProgram.h"

#include <chrono>

#include "tests/support/Net.h"

namespace cl::test {

PortProgram::PortProgram(const std::function<std::vector<std::string>(int port)>& argv) {
    for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
        // Ends the process of the previous attempt; on the first pass there is none, and stop
        // returns at once.
        proc_.stop();
        port_ = freePort();
        proc_ = Process(argv(port_));
        // A status from wait(0) means the program already ended, for example because another
        // process took the port between freePort and its bind.
        ok_ = proc_.started() && waitForPort(port_, std::chrono::seconds(10)) &&
              !proc_.wait(std::chrono::milliseconds(0));
    }
}

PortProgram microsocks() {
    return PortProgram([](int port) {
        return std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p",
                                        std::to_string(port)};
    });
}

}  // namespace cl::test
