// Dummy browser processes of a test's own: copies of sleep named like the browsers, started
// as children of the test, with the process snapshot narrowed to the test's descendants so
// no real browser (nor another test's) is ever seen or ended.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace cl::test {

class DummyBrowsers {
  public:
    explicit DummyBrowsers(const std::string& dir) : dir_(dir + "/dummy-bin") {
        std::filesystem::create_directories(dir_);
        ::setenv("CLOAKLINE_PROCESS_SCOPE", std::to_string(::getpid()).c_str(), 1);
    }
    ~DummyBrowsers() { ::unsetenv("CLOAKLINE_PROCESS_SCOPE"); }

    // Starts a process whose executable is named exeName (e.g. "firefox-esr"); its index.
    std::size_t start(const std::string& exeName) {
        const std::string path = dir_ + "/" + exeName;
        std::error_code ec;
        if (!std::filesystem::exists(path)) std::filesystem::copy_file("/bin/sleep", path, ec);
        procs_.push_back(std::make_unique<Process>(std::vector<std::string>{path, "120"}));
        // The snapshot names a process by its executable only once exec has happened.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline && !execed(procs_.back()->pid(), path))
            ::usleep(2000);
        return procs_.size() - 1;
    }
    // True when the process has ended (it is reaped then); waits a moment for a kill to land.
    bool ended(std::size_t i) { return check(i, std::chrono::milliseconds(1000)); }
    // True when the process still runs a moment later.
    bool running(std::size_t i) { return !check(i, std::chrono::milliseconds(100)); }

  private:
    bool check(std::size_t i, std::chrono::milliseconds wait) {
        if (done_.size() < procs_.size()) done_.resize(procs_.size(), false);
        if (!done_[i]) done_[i] = procs_[i]->wait(wait).has_value();
        return done_[i];
    }
    static bool execed(pid_t pid, const std::string& path) {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == path;
    }
    std::string dir_;
    std::vector<std::unique_ptr<Process>> procs_;
    std::vector<bool> done_;
};

}  // namespace cl::test
