// clservice against the proxies and servers public lists bring: silent, refusing and
// trickling proxies beside a good one, a proxy in use that starts trickling, an endless
// server, and failures it must explain. Real tinyproxy, the real maker's web server, scripted
// peers, the service started through the service control.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/ServiceProgress.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/services/Services.h"
#include "proxylist/ListFiles.h"
#include "tests/support/Net.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace cl::test {
namespace {

using platform::Services;
using Phase = core::ServiceProgress::Phase;
using namespace std::chrono_literals;
namespace settings = core::settings;

constexpr const char* kService = "CLService";

std::string logText() {
    return platform::readFile(platform::Prefix::runDir() + "/clservice.log").value_or("no log");
}

core::ServiceProgress progress() {
    return core::readServiceProgress().value_or(core::ServiceProgress{});
}

std::string inUse() {
    return core::RegStringValue(settings::kAutomaticProxy).Get();
}

class ClserviceHostileTest : public PrefixTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(web_.running());
        localPort_ = freePort();
        core::RegDwordValue(settings::kLocalPort).Set(localPort_);
        ASSERT_TRUE(Services::install(kService, programPath("clservice")));
        // The server list is fresh: only the tested list below is tried.
        ASSERT_TRUE(proxylist::writeDownloadedList(proxylist::kFullProxyDriverListFile, "\n"));
    }

    void candidates(const std::vector<std::string>& proxies) {
        std::vector<proxylist::TestedRow> rows;
        for (const auto& p : proxies)
            rows.push_back({p, "Germany", "", ""});
        ASSERT_TRUE(proxylist::writeMyProxies(rows));
    }

    WebServer web_{world_.dir()};
    int localPort_ = 0;
    ServiceGuard guard_{kService};
};

TEST_F(ClserviceHostileTest, ServesTheFirstGoodProxyWhileTheOthersAreStillUnderTest) {
    // Every wait of a test is long: the trickling and silent proxies cannot end before the
    // service is ready, whatever their place in the list.
    core::RegDwordValue(settings::kTestHttpTimeOut).Set(120000);
    core::RegDwordValue(settings::kAutomaticCheckPeriod).Set(600);
    std::vector<std::unique_ptr<ScriptedPeer>> trickling;
    std::vector<std::unique_ptr<Listener>> silent;
    std::vector<std::string> list;
    for (int i = 0; i < 12; ++i) {
        silent.push_back(std::make_unique<Listener>());
        list.push_back(silent.back()->address());
        trickling.push_back(std::make_unique<ScriptedPeer>(ScriptedPeer::Mode::Trickle, 500ms));
        list.push_back(trickling.back()->address());
    }
    const std::string refusing = "127.0.0.1:" + std::to_string(freePort());
    list.push_back(refusing);
    Tinyproxy good(world_.dir() + "/good", "Bind 127.0.0.2");
    ASSERT_TRUE(good.running());
    list.push_back(good.address());
    candidates(list);

    ASSERT_TRUE(Services::start(kService));
    ASSERT_TRUE(eventually([] { return core::RegDwordValue(settings::kReady).Get() == 1; }, 100s))
        << logText();
    EXPECT_EQ(inUse(), good.address());
    const auto p = progress();
    EXPECT_EQ(p.phase, Phase::Serving);
    EXPECT_EQ(p.inUse, good.address());
    EXPECT_EQ(p.exit, "127.0.0.2");
    EXPECT_EQ(p.total, list.size());
    EXPECT_LT(p.tested, p.total);  // served before the slow ones ended
    EXPECT_GE(p.passed, 1u);
    const std::string log = logText();
    EXPECT_NE(log.find("refused " + refusing + ": refused the connection"), std::string::npos)
        << log;
    EXPECT_NE(log.find("chose " + good.address()), std::string::npos) << log;
    // What it learnt stays for the next start.
    EXPECT_NE(platform::readFile(platform::Prefix::runDir() + "/clservice.verdicts")
                  .value_or("")
                  .find(good.address() + " pass"),
              std::string::npos);

    ASSERT_TRUE(Services::stop(kService));
    EXPECT_EQ(progress().phase, Phase::Stopped);
}

TEST_F(ClserviceHostileTest, AProxyInUseThatStartsTricklingIsFailedOver) {
    core::RegDwordValue(settings::kTestHttpTimeOut).Set(2000);
    core::RegDwordValue(settings::kAutomaticCheckPeriod).Set(1);
    Tinyproxy a(world_.dir() + "/a", "Bind 127.0.0.2");
    Tinyproxy b(world_.dir() + "/b", "Bind 127.0.0.3");
    ASSERT_TRUE(a.running() && b.running());
    // Two proxies that work until told otherwise.
    ScriptedPeer fa(ScriptedPeer::Mode::Forward, 1s, a.port());
    ScriptedPeer fb(ScriptedPeer::Mode::Forward, 1s, b.port());
    candidates({fa.address(), fb.address()});

    ASSERT_TRUE(Services::start(kService));
    ASSERT_TRUE(eventually([] { return core::RegDwordValue(settings::kReady).Get() == 1; }))
        << logText();
    const std::string first = inUse();
    ScriptedPeer& trickler = first == fa.address() ? fa : fb;
    const std::string other = first == fa.address() ? fb.address() : fa.address();
    trickler.setMode(ScriptedPeer::Mode::Trickle);

    // The switch is written to the settings a moment before the log says so.
    ASSERT_TRUE(eventually(
        [&] {
            return inUse() == other && logText().find("switched to " + other) != std::string::npos;
        },
        60s))
        << logText();
    const std::string log = logText();
    EXPECT_NE(log.find(first + " failed its check: timed out"), std::string::npos) << log;
    EXPECT_NE(log.find("switched to " + other), std::string::npos) << log;
    ASSERT_TRUE(Services::stop(kService));
}

struct FailureCase {
    const char* name;
    bool ownExit;         // a proxy whose exit is our own address, else the server is dead
    const char* reason;   // in the progress file's reason
    const char* logLine;  // in the log, after "refused <proxy>: " when a proxy is named
};

class ClserviceFailureTest : public ClserviceHostileTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ClserviceFailureTest, NoProxyPassingSaysWhyInOneSentence) {
    const FailureCase& c = GetParam();
    Tinyproxy plain(world_.dir() + "/plain");  // leaves from 127.0.0.1, as the service does
    ASSERT_TRUE(plain.running());
    candidates({plain.address()});
    if (!c.ownExit) {
        // The maker's server is gone.
        core::RegStringValue(settings::kServerHost).Set("127.0.0.1:" + std::to_string(freePort()));
    }
    ASSERT_TRUE(Services::start(kService));
    ASSERT_TRUE(eventually([] { return progress().phase == Phase::Failed; })) << logText();
    EXPECT_NE(progress().reason.find(c.reason), std::string::npos) << progress().reason;
    const std::string log = logText();
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    EXPECT_EQ(log.find("(error 0)"), std::string::npos) << log;
    EXPECT_EQ(core::RegDwordValue(settings::kReady).Get(), 0u);
    ASSERT_TRUE(Services::stop(kService));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ClserviceFailureTest,
    ::testing::Values(
        FailureCase{"OwnExit", true, "no proxy passed: every exit was your own address",
                    ": shows our own address 127.0.0.1"},
        FailureCase{"ServerDown", false, "cannot be reached", "cannot reach the maker's server"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClserviceHostileTest, AnEndlessServerListNeitherFillsTheMemoryNorHoldsTheService) {
    ScriptedPeer endless(ScriptedPeer::Mode::Endless);
    core::RegStringValue(settings::kServerHost).Set(endless.address());
    // The server list is old: the service fetches it first.
    ASSERT_EQ(::unlink(proxylist::listFilePath(proxylist::kFullProxyDriverListFile).c_str()), 0);
    ASSERT_TRUE(Services::start(kService));
    ASSERT_TRUE(eventually([] {
        return logText().find("cannot fetch the proxy list") != std::string::npos;
    })) << logText();
    EXPECT_NE(logText().find("answered more than expected"), std::string::npos) << logText();
    // Its memory peaked far below what an endless body would have taken.
    const auto pid = Services::processId(kService);
    ASSERT_TRUE(pid);
    const std::string status =
        platform::readFile("/proc/" + std::to_string(*pid) + "/status").value_or("");
    const auto hwm = status.find("VmHWM:");
    ASSERT_NE(hwm, std::string::npos);
    EXPECT_LT(std::stol(status.substr(hwm + 6)), 200 * 1024) << status.substr(hwm, 40);
    ASSERT_TRUE(Services::stop(kService));
}

TEST_F(ClserviceHostileTest, ItsLogNeitherFollowsALinkNorWaitsOnAFifo) {
    const std::string run = platform::Prefix::runDir();
    std::filesystem::create_directories(run);
    const std::string victim = world_.dir() + "/victim";
    ASSERT_TRUE(platform::writeFileAtomic(victim, "keep"));
    candidates({});  // nothing to test: the service says so at once
    for (const bool fifo : {false, true}) {
        const std::string log = run + "/clservice.log";
        ::unlink(log.c_str());
        ASSERT_EQ(fifo ? ::mkfifo(log.c_str(), 0600) : ::symlink(victim.c_str(), log.c_str()), 0);
        ASSERT_TRUE(Services::start(kService));
        ASSERT_TRUE(eventually([] { return progress().phase == Phase::Failed; })) << fifo;
        EXPECT_EQ(progress().reason, "no proxy passed: the proxy lists hold no proxy to test");
        ASSERT_TRUE(Services::stop(kService));
        EXPECT_EQ(platform::readFile(victim), "keep");
    }
}

}  // namespace
}  // namespace cl::test
