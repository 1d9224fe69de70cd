// bench_clservice [CLSERVICE] [CAP-SECONDS]: clservice's time to ready (from the service start
// to Ready 1) for a tested list of 40 proxies in the worst order for it: 10 silent ones that
// accept and never answer, 5 that swallow the connect, 15 refusing ports, 5 trickling one byte
// every 2 s, then 5 good ones (real tinyproxy, each leaving from its own loopback address).
// Against it, the time to ready with the good proxies alone: the good proxies' own test time
// and the service's start. Target: mixed within good-only + 2 s. The default time-outs of the
// tests apply (connect 21 s, HTTP 30 s). CLSERVICE picks another build of the service (an
// older one, to compare); a run that is not ready after CAP seconds (default 150) says so.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Prefix.h"
#include "platform/services/Services.h"
#include "proxylist/ListFiles.h"
#include "tests/support/Net.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace settings = cl::core::settings;
using cl::platform::Services;

constexpr const char* kService = "CLService";

struct Run {
    bool ready = false;
    double seconds = 0;
};

// One start of the service on a fresh prefix with list as its tested list.
Run timeToReady(const std::string& program, const std::vector<std::string>& list,
                std::chrono::seconds cap) {
    cl::core::ensureInstalled();
    // Nothing learnt by the run before: no verdicts, no exit to leave.
    ::unlink((cl::platform::Prefix::runDir() + "/clservice.verdicts").c_str());
    cl::core::RegStringValue(settings::kAutomaticExit).Set("");
    cl::core::RegDwordValue(settings::kLocalPort).Set(cl::test::freePort());
    cl::core::RegDwordValue(settings::kAutomaticCheckPeriod).Set(600);
    std::vector<cl::proxylist::TestedRow> rows;
    for (const auto& p : list)
        rows.push_back({p, "Germany", "", ""});
    cl::proxylist::writeMyProxies(rows);
    // A fresh server list that holds nothing: only the tested list is tried.
    cl::proxylist::writeDownloadedList(cl::proxylist::kFullProxyDriverListFile, "\n");
    Services::install(kService, program);
    Run r;
    const auto t0 = Clock::now();
    if (!Services::start(kService)) return r;
    while (Clock::now() - t0 < cap) {
        if (cl::core::RegDwordValue(settings::kReady).Get() == 1) {
            r.ready = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    Services::stop(kService, 5s);
    return r;
}

void print(const char* what, const Run& r, std::chrono::seconds cap) {
    if (r.ready)
        std::printf("%-40s ready after %7.2f s\n", what, r.seconds);
    else
        std::printf("%-40s not ready after %lld s\n", what, static_cast<long long>(cap.count()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : cl::test::programPath("clservice");
    const std::chrono::seconds cap(argc > 2 ? std::atoi(argv[2]) : 150);
    std::printf("clservice: %s\n", program.c_str());

    cl::test::TempPrefix world;
    cl::test::WebServer web(world.dir());
    if (!web.running()) {
        std::fprintf(stderr, "the web server did not start\n");
        return 1;
    }
    std::vector<std::unique_ptr<cl::test::Tinyproxy>> good;
    std::vector<std::string> goodList;
    for (int i = 0; i < 5; ++i) {
        good.push_back(std::make_unique<cl::test::Tinyproxy>(
            world.dir() + "/good" + std::to_string(i), "Bind 127.0.0." + std::to_string(2 + i)));
        if (!good.back()->running()) {
            std::fprintf(stderr, "tinyproxy did not start\n");
            return 1;
        }
        goodList.push_back(good.back()->address());
    }
    std::vector<std::unique_ptr<cl::test::Listener>> silent;
    std::vector<std::unique_ptr<cl::test::ScriptedPeer>> trickling;
    std::vector<std::string> mixed;
    for (int i = 0; i < 15; ++i) {
        silent.push_back(std::make_unique<cl::test::Listener>(i < 10 ? 64 : 0));
        if (i >= 10) silent.back()->fill();  // the connect itself is never answered
        mixed.push_back(silent.back()->address());
    }
    for (int i = 0; i < 15; ++i)
        mixed.push_back("127.0.0.1:" + std::to_string(cl::test::freePort()));
    for (int i = 0; i < 5; ++i) {
        trickling.push_back(
            std::make_unique<cl::test::ScriptedPeer>(cl::test::ScriptedPeer::Mode::Trickle, 2s));
        mixed.push_back(trickling.back()->address());
    }
    mixed.insert(mixed.end(), goodList.begin(), goodList.end());

    const Run alone = timeToReady(program, goodList, cap);
    print("5 good proxies alone", alone, cap);
    const Run all = timeToReady(program, mixed, cap);
    print("40: 30 dead, 5 trickling, 5 good", all, cap);
    if (alone.ready && all.ready)
        std::printf("mixed - alone: %.2f s (target: at most 2 s)\n", all.seconds - alone.seconds);
    return 0;
}
