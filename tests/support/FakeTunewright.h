// A stand-in Tunewright.exe in the prefix's app folder (where Cloakline starts it when
// AppPath is unset) that notes each command word it is started with, one a line.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"

namespace cl::test {

class FakeTunewright {
  public:
    // The log goes to dir (a test's temporary folder).
    explicit FakeTunewright(const std::string& dir) : log_(dir + "/tunewright.log") {
        platform::Prefix::ensureCreated();
        const std::string exe = platform::Prefix::appDir() + "Tunewright.exe";
        platform::writeFileAtomic(exe, "#!/bin/sh\necho \"$1\" >> '" + log_ + "'\n");
        ::chmod(exe.c_str(), 0755);
    }
    // The words noted so far, after waiting (up to wait) until there are at least n.
    std::vector<std::string> words(std::size_t n = 0,
                                   std::chrono::milliseconds wait = std::chrono::seconds(5)) const {
        const auto end = std::chrono::steady_clock::now() + wait;
        std::vector<std::string> w;
        for (;;) {
            w.clear();
            std::istringstream in(platform::readFile(log_).value_or(""));
            for (std::string line; std::getline(in, line);)
                w.push_back(line);
            if (w.size() >= n || std::chrono::steady_clock::now() > end) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

  private:
    std::string log_;
};

}  // namespace cl::test
