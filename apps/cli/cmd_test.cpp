// test: the single test of one proxy of any kind, printed step by step as the test window
// shows it; with --full also the details the maker's server reports and POST support.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "apps/cli/CliCommand.h"
#include "apps/cli/UpstreamArg.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"
#include "tester/ProxyTestWindowModel.h"

namespace {

using cl::tester::ProxyTestWindowModel;
using cl::tester::TestWindowRow;

constexpr const char* kUsage =
    "usage: cloakline-cli test [--password-stdin] [SCHEME://][USER[:PASSWORD]@]HOST:PORT "
    "[--full]\n";

// Prints what changed in the window since the last call: a new status line, and each row
// once its response is known.
class WindowPrinter {
  public:
    void update(const ProxyTestWindowModel& w) {
        std::lock_guard lock(mutex_);
        const auto status = w.status();
        if (status != status_ && !status.empty()) {
            std::printf("[%3d%%] %s\n", w.progress(), status.c_str());
            status_ = status;
        }
        const auto rows = w.rows();
        if (rows.size() < printed_.size()) printed_.clear();  // the list was emptied
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i < printed_.size() && printed_[i] == rows[i]) continue;
            if (rows[i].response.empty()) continue;
            std::printf("       %-30s %s\n", rows[i].task.c_str(), rows[i].response.c_str());
            if (printed_.size() <= i) printed_.resize(i + 1);
            printed_[i] = rows[i];
        }
        std::fflush(stdout);
    }

  private:
    std::mutex mutex_;
    std::string status_;
    std::vector<TestWindowRow> printed_;
};

int testProxy(const cl::cli::Args& a) {
    std::string proxy;
    bool full = false;
    bool passwordStdin = false;
    for (const auto& arg : a) {
        if (arg == "--full") {
            full = true;
        } else if (arg == cl::cli::kPasswordStdin) {
            passwordStdin = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (proxy.empty() && arg[0] != '-') {
            proxy = arg;
        } else {
            std::fprintf(stderr, "cloakline-cli test: unexpected argument '%s'\n%s", arg.c_str(),
                         kUsage);
            return 2;
        }
    }
    const cl::cli::UpstreamArg upstream = cl::cli::upstreamArg(proxy, passwordStdin);
    if (proxy.empty() || !upstream.address) {
        std::fprintf(stderr,
                     "cloakline-cli test: please enter a valid proxy address, like "
                     "12.12.12.12:80%s\n%s",
                     proxy.empty() ? "" : (" (" + upstream.error + ")").c_str(), kUsage);
        return 2;
    }
    // The test takes the password given here with the text (it is shown nowhere); a user
    // without one here has it looked up in the keyring.
    proxy = cl::relay::formatProxyAddress(*upstream.address, cl::relay::WithPassword::Yes);
    WindowPrinter printer;
    ProxyTestWindowModel* self = nullptr;
    ProxyTestWindowModel window(proxy, [&] {
        if (self) printer.update(*self);
    });
    self = &window;
    std::printf("%s\n", window.label().c_str());
    window.Start();
    while (!window.WaitDone(std::chrono::seconds(1))) {
    }
    printer.update(window);
    const bool passed = window.result() == 1;
    if (passed && full) {
        cl::core::StopToken stop;
        const auto host = cl::tester::splitProxy(proxy).host;
        const auto details = cl::tester::classifyCoDeeN(cl::tester::AddressDetails(host, stop));
        std::printf("       %-30s %s\n", "Details", details.c_str());
        std::fflush(stdout);
        const int post = cl::tester::PostProbe(proxy, stop);
        std::printf("       %-30s %s\n", "Supports Post",
                    post == -1  ? "No"
                    : post >= 0 ? "Yes"
                                : "N / A");
    }
    return passed ? 0 : 1;
}

const cl::cli::CliCommand kTest("test", "test [SCHEME://][USER[:PASSWORD]@]HOST:PORT [--full]",
                                testProxy);

}  // namespace
