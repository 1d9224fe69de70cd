// The tests against real peers on loopback: the real cloakline-webserver as the maker's
// server, a real tinyproxy as a working proxy, a port with no listener, and a listener of
// the test's own that accepts and never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "proxylist/TestedList.h"
#include "tester/DriverLists.h"
#include "tester/HeadlessProxyTester.h"
#include "tester/HttpSteps.h"
#include "tester/ProxyDriverModel.h"
#include "tester/ProxyTestWindowModel.h"
#include "tester/SingleTestTask.h"
#include "tester/TestedListRetest.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"
#include "tests/tester/PeersFixture.h"
#include "tests/tester/ScriptedProxy.h"

namespace cl::tester {
namespace {
using namespace std::chrono_literals;
namespace settings = core::settings;
using Clock = std::chrono::steady_clock;

// Accepts connections in the kernel and never reads or answers.
using SilentProxy = test::Listener;

int entries(const char* dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        (void)e, ++n;
    return n;
}
int threadCount() {
    return entries("/proc/self/task");
}
int openFiles() {
    return entries("/proc/self/fd");
}

class LiveTest : public test::PeersTest {
  protected:
    void SetUp() override {
        PeersTest::SetUp();
        core::RegDwordValue(settings::kTestConnectTimeOut).Set(2000);
    }
    // Starts the test window's test on the silent proxy and returns once it waits for the
    // download that never comes.
    void startOnSilent(ProxyTestWindowModel& quiet) {
        core::RegDwordValue(settings::kTestHttpTimeOut).Set(30000);
        quiet.Start();
        for (int i = 0; i < 300 && quiet.rows().size() < 3; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(quiet.status(), kStatusAcquiring);
    }
    SilentProxy silent_{64};
};

TEST_F(LiveTest, ProxyDriverRowsOfAWorkingAClosedAndASilentProxy) {
    ASSERT_TRUE(platform::writeFileAtomic(
        appDir_ + kCustomProxyFile,
        proxy_.address() + "\r\n" + closed_ + "\r\n" + silent_.address() + "\r\n"));
    ProxyDriverModel m;
    m.create();
    m.useOwnList();
    m.setThreadCount(3);
    m.startTest();
    ASSERT_TRUE(m.waitIdle(60s));
    const auto rows = m.rows();
    ASSERT_EQ(rows.size(), 3u);

    const DriverRow& ok = rows[0];
    EXPECT_EQ(ok[kPercent], "100");
    EXPECT_EQ(ok[kStatus], kStatusTested);
    EXPECT_EQ(ok[kAvailable], kTextAvailable);
    EXPECT_NE(ok[kResponseTime].find(" millisecs"), std::string::npos) << ok[kResponseTime];
    EXPECT_NE(ok[kDownloadSpeed].find(" KB/s"), std::string::npos) << ok[kDownloadSpeed];
    EXPECT_EQ(ok[kDetails], "Germany (anonymous)");  // the judge saw its Via header
    EXPECT_EQ(ok[kSupportsPost], "Yes");

    EXPECT_EQ(rows[1],
              (DriverRow{"0", closed_, kNA, kStatusFailed, "", kTextNotAvailable, kNA, kNA, kNA}));
    EXPECT_EQ(core::RegDwordValue(settings::kFAIL).Get(), 1u);

    // Accepting the connection is not carrying: failed, its Details saying why.
    EXPECT_EQ(rows[2],
              (DriverRow{"0", silent_.address(), "it accepts the connection but sends nothing",
                         kStatusFailed, "", kTextNotAvailable, kNA, kNA, kNA}));

    m.setSaveMode(ProxyDriverModel::SaveMode::AllWorking);
    m.saveList();
    const std::string saved = platform::readFile(appDir_ + kProxyDriverFile).value_or("");
    EXPECT_EQ(saved.rfind(proxy_.address() + "->Germany", 0), 0u) << saved;
    EXPECT_EQ(saved.find(silent_.address()), std::string::npos) << saved;
}

TEST_F(LiveTest, PauseAndStopEndRunningTestsAtOnce) {
    core::RegDwordValue(settings::kTestHttpTimeOut).Set(30000);  // the silent ones hang
    std::string list;
    for (int i = 0; i < 12; ++i)
        list += silent_.address() + "\r\n";
    ASSERT_TRUE(platform::writeFileAtomic(appDir_ + kCustomProxyFile, list));
    const int before = threadCount();
    const int files = openFiles();
    ProxyDriverModel m;
    m.create();
    m.useOwnList();
    m.setThreadCount(4);
    m.startTest();
    auto running = [&] {
        int n = 0;
        for (const auto& r : m.rows())
            n += r[kStatus] == kStatusRunning && r[kPercent] == "60";
        return n;
    };
    for (int i = 0; i < 400 && running() < 4; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(running(), 4);  // all four wait in the speed fetch

    auto t0 = Clock::now();
    m.pauseTest();
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(openFiles(), files);  // sockets and curl handles of the stopped steps closed
    EXPECT_EQ(m.handOut().nextRow, 0);
    // Every worker thread has ended (the count is back), so nothing is written after the
    // pause: the rows in flight and the rest stay Paused.
    for (const auto& r : m.rows())
        EXPECT_EQ(r[kStatus], kStatusPaused);

    m.restartDelayPassed();
    m.startTest();  // resume
    for (int i = 0; i < 400 && running() < 4; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(running(), 4);
    t0 = Clock::now();
    m.stopTest();
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_EQ(threadCount(), before);
    const auto stopped = m.rows();
    for (const auto& r : stopped)
        EXPECT_EQ(r[kStatus], kStatusFailed);
}

TEST_F(LiveTest, TestWindowShowsEachStep) {
    ProxyTestWindowModel w(proxy_.address());
    EXPECT_EQ(w.label(), "Proxy details: " + proxy_.address());
    w.Start();
    ASSERT_TRUE(w.WaitDone(30s));
    EXPECT_EQ(w.result(), 1);
    const auto rows = w.rows();
    ASSERT_EQ(rows.size(), 4u);
    const std::string rt = core::RegStringValue(settings::kTMPResponseTime).Get();
    const std::string speed = core::RegStringValue(settings::kTMPDownloadSpeed).Get();
    EXPECT_EQ(rows[0], (TestWindowRow{kRowInitializing, kRowDone}));
    EXPECT_EQ(rows[1], (TestWindowRow{kRowResponseTime, rt}));
    EXPECT_EQ(rows[2], (TestWindowRow{kRowDownloadSpeed, SingleTestTask::shownSpeed(speed)}));
    EXPECT_EQ(rows[3], (TestWindowRow{kRowDone, ""}));
    EXPECT_NE(speed.find(" KB/s"), std::string::npos);
    EXPECT_EQ(w.progress(), 100);
    EXPECT_EQ(w.status(), kStatusDone);
    EXPECT_TRUE(w.startEnabled());
    EXPECT_EQ(core::RegDwordValue(settings::kFAIL, 7).Get(), 0u);

    ProxyTestWindowModel bad(closed_);
    bad.Start();
    ASSERT_TRUE(bad.WaitDone(30s));
    EXPECT_EQ(bad.result(), -1);
    EXPECT_EQ(bad.rows(), (std::vector<TestWindowRow>{{kRowNotAvailable, kResponseFailure}}));
    EXPECT_EQ(bad.status(), kStatusFailedConnect);
    EXPECT_EQ(core::RegDwordValue(settings::kFAIL).Get(), 1u);
    EXPECT_EQ(core::RegStringValue(settings::kTMPResponseTime).Get(), "");

    // The silent proxy: the speed row waits; Stop ends it and nothing changes afterwards.
    ProxyTestWindowModel quiet(silent_.address());
    ASSERT_NO_FATAL_FAILURE(startOnSilent(quiet));
    const auto t0 = Clock::now();
    quiet.Stop();
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_TRUE(quiet.startEnabled());
    // Stop has joined the test's thread: what is shown now stays.
    EXPECT_FALSE(quiet.running());
}

// Closing the window: a test still running is stopped and leaves FAIL at 1, whatever an
// earlier test wrote; an ended test keeps its result.
TEST_F(LiveTest, AbandonedTestWindowIsNoPass) {
    ProxyTestWindowModel quiet(silent_.address());
    ASSERT_NO_FATAL_FAILURE(startOnSilent(quiet));
    core::RegDwordValue(settings::kFAIL).Set(0);  // as an earlier pass leaves it
    quiet.Abandon();
    EXPECT_FALSE(quiet.running());
    EXPECT_EQ(core::RegDwordValue(settings::kFAIL, 7).Get(), 1u);

    ProxyTestWindowModel good(proxy_.address());
    good.Start();
    ASSERT_TRUE(good.WaitDone(30s));
    ASSERT_EQ(good.result(), 1);
    good.Abandon();
    EXPECT_EQ(core::RegDwordValue(settings::kFAIL, 7).Get(), 0u);
}

TEST_F(LiveTest, RetestRemovesFailingRowsAndMeasuresTheRest) {
    ASSERT_TRUE(platform::writeFileAtomic(
        appDir_ + "MyProxies.txt", closed_ + "->A\r\n" + closed_ + "->B\r\n" + proxy_.address() +
                                       "->Germany\r\n" + silent_.address() + "->Quiet\r\n"));
    proxylist::TestedList list;
    list.load();
    ASSERT_EQ(list.size(), 4u);
    HeadlessProxyTester tester;
    ASSERT_TRUE(tester.startRetestAll(list));
    EXPECT_FALSE(tester.startRetestAll(list));  // one run at a time
    tester.waitRetest();
    // The silent one connects but carries nothing: removed as the dead ones are.
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].address, proxy_.address());
    EXPECT_EQ(rows[0].country, "Germany");
    EXPECT_NE(rows[0].responseTime.find(" millisecs"), std::string::npos);
    EXPECT_NE(rows[0].downloadSpeed.find(" KB/s"), std::string::npos);
    const std::string saved = platform::readFile(appDir_ + "MyProxies.txt").value_or("");
    EXPECT_EQ(saved, proxy_.address() + "->Germany\r\n");

    // The single test as the Home page runs it: results left in the settings.
    EXPECT_EQ(tester.runTestWindow(proxy_.address()), proxylist::kDialogOk);
    EXPECT_EQ(core::RegDwordValue(settings::kFAIL, 7).Get(), 0u);
    EXPECT_NE(core::RegStringValue(settings::kTMPDownloadSpeed).Get().find(" KB/s"),
              std::string::npos);
}

// Every HTTP step of a proxy test goes through the proxy under test, also to a server name
// without a dot; a proxy that answers an error status carries nothing and fails, its Details
// naming the status; the POST probe reads the body of an error answer too.
TEST_F(LiveTest, DriverStepsGoThroughTheProxyWhateverItAnswers) {
    const int webPort = web_.port();
    struct Case {
        const char* name;
        std::string serverHost;
        std::string answer;
        std::string details;
        int post;
    } cases[] = {
        {"dot-less server name", "localhost:" + std::to_string(webPort),
         test::ScriptedProxy::answer(403, "Forbidden"), "it answered status 403", -1},
        {"CoDeeN error page", web_.host(),
         test::ScriptedProxy::answer(503, "<html>Sorry, this CoDeeN node is busy</html>"),
         "it answered status 503", -2},
    };
    for (const auto& c : cases) {
        core::RegStringValue(settings::kServerHost).Set(c.serverHost);
        test::ScriptedProxy proxy(c.answer);
        ASSERT_TRUE(
            platform::writeFileAtomic(appDir_ + kCustomProxyFile, proxy.address() + "\r\n"));
        ProxyDriverModel m;
        m.create();
        m.useOwnList();
        m.setThreadCount(1);
        m.startTest();
        ASSERT_TRUE(m.waitIdle(60s));
        const auto rows = m.rows();
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0][kAvailable], kTextNotAvailable) << c.name;
        EXPECT_EQ(rows[0][kDetails], c.details) << c.name;
        EXPECT_EQ(rows[0][kDownloadSpeed], kNA) << c.name;  // an error page is no speed page
        EXPECT_EQ(proxy.requests(), 1) << c.name;           // the speed fetch
        core::StopToken stop;
        EXPECT_EQ(PostProbe(proxy.address(), stop), c.post) << c.name;
        EXPECT_EQ(proxy.requests(), 2) << c.name;
    }
}

// "Test All Proxies" puts each result into the row of its address, whatever was removed
// from the list while the test ran.
TEST_F(LiveTest, RetestFindsTheRowByItsAddressWhenTheResultArrives) {
    core::RegDwordValue(settings::kTestHttpTimeOut).Set(30000);  // the gate holds an answer
    const std::string page = test::ScriptedProxy::kCarries;
    // Rows 0, 1, 2 with countries A, G, Y; row 1 is held at its speed fetch.
    struct Case {
        const char* name;
        int removed;
        std::vector<int> kept;
    } cases[] = {{"row before removed", 0, {1, 2}}, {"row under test removed", 1, {0, 2}}};
    for (const auto& c : cases) {
        test::ScriptedProxy a(page), held(page, true), y(page);
        const std::string address[] = {a.address(), held.address(), y.address()};
        const char* country[] = {"A", "G", "Y"};
        std::string file;
        for (int i = 0; i < 3; ++i)
            file += address[i] + "->" + country[i] + "\r\n";
        ASSERT_TRUE(platform::writeFileAtomic(appDir_ + "MyProxies.txt", file));
        proxylist::TestedList list;
        list.load();
        HeadlessProxyTester tester;
        ASSERT_TRUE(tester.startRetestAll(list));
        ASSERT_TRUE(held.waitHeld(30s)) << c.name;
        // "Remove Proxy" while the held row waits for its speed page.
        ASSERT_TRUE(list.removeAddress(address[c.removed]));
        held.open();
        tester.waitRetest();

        std::vector<std::string> expected, addresses;
        std::string saved;
        for (int i : c.kept) {
            expected.push_back(address[i]);
            saved += address[i] + "->" + country[i] + "\r\n";
        }
        for (const auto& r : list.rows()) {
            addresses.push_back(r.address);
            EXPECT_NE(r.downloadSpeed.find(" KB/s"), std::string::npos) << c.name << r.address;
        }
        EXPECT_EQ(addresses, expected) << c.name;
        EXPECT_EQ(platform::readFile(appDir_ + "MyProxies.txt").value_or(""), saved) << c.name;
    }
}

}  // namespace
}  // namespace cl::tester
