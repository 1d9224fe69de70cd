// bench_drive [PROXIES] [THREADS] [HTTP-TIMEOUT-MS]: runs `cloakline-cli drive --own` over a
// list of loopback proxies (live ones through real tinyproxy instances, refusing ports and
// silent proxies that accept and never answer) and prints the makespan against the ideal:
// the sum of each proxy's unavoidable wait divided by the thread count. A silent proxy's
// wait is the HTTP time-out of the speed fetch plus that of the POST probe; a refused one
// has none; a live one costs what a one-thread run of live proxies measures per proxy.
// Also samples the resident memory of the drive process over its run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace settings = cl::core::settings;

// Accepts every connection and holds it without a word until the peer goes.
class SilentProxy {
  public:
    SilentProxy() {
        fd_.reset(cl::test::listenLoopback(512, port_));
        thread_ = std::thread([this] { loop(); });
    }
    ~SilentProxy() {
        stop_ = true;
        thread_.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    void loop() {
        while (!stop_) {
            std::vector<pollfd> fds{{fd_.get(), POLLIN, 0}};
            for (const auto& c : held_)
                fds.push_back({c.get(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                cl::platform::UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (c) held_.push_back(std::move(c));
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                if (::read(fds[i].fd, buf, sizeof buf) <= 0)  // the peer went
                    std::erase_if(held_, [&](const auto& c) { return c.get() == fds[i].fd; });
            }
        }
    }
    cl::platform::UniqueFd fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<cl::platform::UniqueFd> held_;
    std::thread thread_;
};

long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

struct Run {
    double seconds = 0;
    int exitCode = -1;
    std::vector<std::pair<double, long>> rss;  // (seconds, KiB)
};

Run drive(const std::string& dir, int threads) {
    Run r;
    const auto t0 = Clock::now();
    cl::test::Process p({cl::test::programPath("cloakline-cli"), "drive", "--own", "--threads",
                         std::to_string(threads), "--save", "all"},
                        dir + "/drive.out", dir + "/drive.err");
    for (;;) {
        if (auto st = p.wait(100ms)) {
            r.exitCode = WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
            break;
        }
        const long kib = rssKiB(p.pid());
        if (kib) r.rss.emplace_back(std::chrono::duration<double>(Clock::now() - t0).count(), kib);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 240;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 10;
    const int timeoutMs = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int silentCount = total / 4, refusedCount = total / 4;

    cl::test::TempPrefix world;
    const std::string app = world.prefix() + "/app/";
    cl::core::RegStringValue(settings::kAppPath).Set(app);
    cl::core::RegDwordValue(settings::kTestHttpTimeOut).Set(static_cast<unsigned>(timeoutMs));
    cl::test::WebServer web(world.dir() + "/web");
    std::vector<std::unique_ptr<cl::test::Tinyproxy>> proxies;
    for (int i = 0; i < 3; ++i)
        proxies.push_back(
            std::make_unique<cl::test::Tinyproxy>(world.dir() + "/tp" + std::to_string(i)));
    SilentProxy silent;
    if (!web.running()) return std::fprintf(stderr, "web server did not start\n"), 1;
    for (auto& p : proxies)
        if (!p->running()) return std::fprintf(stderr, "tinyproxy did not start\n"), 1;

    // Live proxies alone, one thread: their cost per proxy.
    const int probe = 20;
    std::string list;
    for (int i = 0; i < probe; ++i)
        list += proxies[i % 3]->address() + "\r\n";
    cl::platform::writeFileAtomic(app + "CustomProxy.txt", list);
    const Run one = drive(world.dir(), 1);
    const double liveEach = one.seconds / probe;

    // The mixed list, interleaved: live, refusing and silent in turn.
    list.clear();
    int live = 0, refused = 0, quiet = 0;
    for (int i = 0; i < total; ++i) {
        if (i % 4 == 1 && refused < refusedCount) {
            list += "127.0.0.1:" + std::to_string(cl::test::freePort()) + "\r\n";
            ++refused;
        } else if (i % 4 == 3 && quiet < silentCount) {
            list += silent.address() + "\r\n";
            ++quiet;
        } else {
            list += proxies[live % 3]->address() + "\r\n";
            ++live;
        }
    }
    cl::platform::writeFileAtomic(app + "CustomProxy.txt", list);
    const Run run = drive(world.dir(), threads);

    const double silentWait = 2 * timeoutMs / 1000.0;
    const double ideal = (quiet * silentWait + live * liveEach) / threads;
    std::printf(
        "bench_drive: %d proxies (%d live through 3 tinyproxy, %d refusing, %d silent), "
        "%d threads, HTTP time-out %d ms\n",
        total, live, refused, quiet, threads, timeoutMs);
    std::printf("live proxy, one thread: %.1f ms each (drive over %d, process start included)\n",
                liveEach * 1000, probe);
    std::printf("makespan %.2f s, ideal %.2f s, ratio %.2f (target <= 1.25), exit %d\n",
                run.seconds, ideal, run.seconds / ideal, run.exitCode);
    if (!run.rss.empty()) {
        std::printf("RSS of drive (KiB):");
        for (double q : {0.1, 0.25, 0.5, 0.75, 1.0}) {
            const auto& s = run.rss[std::min(run.rss.size() - 1,
                                             static_cast<std::size_t>(q * (run.rss.size() - 1)))];
            std::printf("  %.1fs %ld", s.first, s.second);
        }
        std::printf("\n");
    }
    const auto saved = cl::platform::readFile(app + "Proxydriver.txt").value_or("");
    std::printf("saved working proxies: %zu\n",
                static_cast<std::size_t>(std::count(saved.begin(), saved.end(), '\n')));
    return run.exitCode == 0 ? 0 : 1;
}
