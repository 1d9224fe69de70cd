// The task base and the single steps: the stop that takes effect at once, the connect timer
// against real sockets of the test, and the rules applied to the server's answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "core/WorkerThread.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"
#include "tester/SingleTestTask.h"
#include "tests/support/Net.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempPrefix.h"

namespace cl::tester {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::Listener;

// Fixture for the tests that set values or start worker threads; the plain TEST cases further down
// check pure text functions and do without it.
class StepsTest : public test::PrefixTest {};

// Records each hook's name in the order the worker calls it. Run spins until the test sets
// release, so the test can look at the running state in between, and then returns 7 as the exit
// code. Stop in the destructor keeps the thread from outliving seen and release if an assertion
// returns early.
struct OrderTask : core::WorkerThread {
    ~OrderTask() override { Stop(); }
    std::vector<std::string> seen;
    std::atomic<bool> release{false};
    void OnStart() override { seen.push_back("OnStart"); }
    // Run polls release every millisecond instead of blocking, so only setting release from the
    // test thread ends it.
    int Run(int param) override {
        seen.push_back("Run " + std::to_string(param));
        while (!release)
            std::this_thread::sleep_for(1ms);
        return 7;
    }
    void OnEnd() override { seen.push_back("OnEnd"); }
};

TEST_F(StepsTest, WorkerRunsOnStartRunOnEndAndKeepsTheExitCode) {
    OrderTask t;
    ASSERT_TRUE(t.Start(42));
    // The first Start already owns the object's thread, so a second Start is refused rather than
    // queued.
    EXPECT_FALSE(t.Start(1));  // one thread per object
    // While Run has not returned, the exit code reads -1; it only becomes 7 after Join.
    EXPECT_EQ(t.exitCode(), -1);
    EXPECT_TRUE(t.running());
    t.release = true;
    t.Join();
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.exitCode(), 7);
    EXPECT_EQ(t.seen, (std::vector<std::string>{"OnStart", "Run 42", "OnEnd"}));
}

// A step blocked in a connect that no one answers, and one sleeping: Stop returns at once
// and the step reports nothing.
TEST_F(StepsTest, StopEndsABlockedConnectAtOnce) {
    // A listener with a backlog of 0 whose queue fill() has filled, so a further connect to it is
    // neither accepted nor refused and just hangs.
    Listener swallow(0);
    ASSERT_TRUE(swallow.fill());
    struct ConnectTask : core::WorkerThread {
        std::string proxy;
        std::atomic<int> outcome{0};
        ~ConnectTask() override { Stop(); }
        int Run(int) override {
            // ConnectTimer gets the worker's own stop token, which is what lets Stop cut the
            // hanging connect short; no value from it is recorded as -1.
            outcome = ConnectTimer(proxy, stopToken()) ? 1 : -1;
            return 1;
        }
    } task;
    task.proxy = swallow.address();
    ASSERT_TRUE(task.Start());
    // Gives the thread time to get into the connect before the test checks that it is still
    // running.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(task.running());
    const auto t0 = Clock::now();
    task.Stop();
    // One second bounds Stop; the connect itself would otherwise hang for the whole configured
    // time-out.
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_FALSE(task.running());
    EXPECT_EQ(task.outcome, -1);
}

TEST_F(StepsTest, ConnectTimerPassesRefusesAndGivesUp) {
    // The time-out is set to 300 ms. An open listener yields a time of zero or more, a closed port
    // yields nothing, and the full backlog yields nothing only after the wait. The 250 ms floor
    // leaves 50 ms of clock slack.
    core::RegDwordValue(core::settings::kTestConnectTimeOut).Set(300);
    core::StopToken stop;
    Listener open;
    const auto ms = ConnectTimer(open.address(), stop);
    ASSERT_TRUE(ms);
    EXPECT_GE(*ms, 0.0);
    EXPECT_FALSE(ConnectTimer("127.0.0.1:" + std::to_string(test::freePort()), stop));
    Listener swallow(0);
    ASSERT_TRUE(swallow.fill());
    const auto t0 = Clock::now();
    EXPECT_FALSE(ConnectTimer(swallow.address(), stop));
    EXPECT_GE(Clock::now() - t0, 250ms);  // it waited for the time-out, not less
    // connectTimeout reads the setting as milliseconds: 300 gives 300 ms, and 21000 gives 21 s.
    EXPECT_EQ(connectTimeout(), 300ms);
    core::RegDwordValue(core::settings::kTestConnectTimeOut).Set(21000);
    EXPECT_EQ(connectTimeout(), 21s);
}

// A proxy that trickles one byte now and then renews every wait of a step: the step as a
// whole is bounded by TestHttpTimeOut all the same, and the POST probe too.
TEST_F(StepsTest, ATricklingProxyEndsEachStepWithinItsBound) {
    // The step bound is 1.5 s, while the peer sends a byte every 200 ms, so no single read wait
    // ever expires. Each of the three calls must still end, and fail, on the overall bound.
    core::RegDwordValue(core::settings::kTestHttpTimeOut).Set(1500);
    test::ScriptedPeer trickling(test::ScriptedPeer::Mode::Trickle, std::chrono::milliseconds(200));
    core::StopToken stop;
    EXPECT_EQ(tester::SpeedFetch(trickling.address(), stop), std::nullopt);
    EXPECT_EQ(tester::SpeedFetch(trickling.address(), stop, std::chrono::milliseconds(300)),
              std::nullopt);
    EXPECT_EQ(tester::PostProbe(trickling.address(), stop), -1);
    // Three connections show that each probe connected exactly once and did not retry.
    EXPECT_EQ(trickling.connections(), 3);
}

// The host is everything before the first colon, and the port is the leading digits after it.
// "08080" reads as 8080, "3128->Germany" as 3128, and no digits or no colon give 0, while "a:1:2"
// gives host a and port 1.
TEST(ProxyText, SplitsAtTheFirstColonAndReadsTheDigits) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    } cases[] = {{"127.0.0.1:8080", "127.0.0.1", 8080},
                 {"host.example:08080", "host.example", 8080},
                 {"h:3128->Germany", "h", 3128},
                 {"h:", "h", 0},
                 {"h:x12", "h", 0},
                 {"h", "h", 0},
                 {"a:1:2", "a", 1}};
    for (const auto& c : cases) {
        const auto p = splitProxy(c.text);
        EXPECT_EQ(p.host, c.host) << c.text;
        EXPECT_EQ(p.port, c.port) << c.text;
    }
}

TEST(ProxyText, ADottedAddressStandsAsItIs) {
    // No lookup at all: the documentation address needs no name to be tried.
    const auto a = resolveProxy(splitProxy("192.0.2.7:80"));
    ASSERT_TRUE(a);
    // The dotted address as one host-order value: 0xC0, 0x00, 0x02 and 0x07 are 192, 0, 2 and 7.
    // The port is converted back from network order.
    EXPECT_EQ(ntohl(a->sin_addr.s_addr), 0xC0000207u);
    EXPECT_EQ(ntohs(a->sin_port), 80);
    // A zero port and an empty host are both refused without any lookup.
    EXPECT_FALSE(resolveProxy(splitProxy("192.0.2.7:0")));
    EXPECT_FALSE(resolveProxy(splitProxy(":80")));
}

TEST(Answers, SpeedIsKilobytesPerSecond) {
    // The second argument acts as microseconds. 1024 bytes is 1 KB and 1,000,000 is one second,
    // giving 1.00. 65536 bytes is 64 KB over half a second, giving 128.00.
    EXPECT_EQ(speedText(1024, 1'000'000), "1.00 KB/s");
    EXPECT_EQ(speedText(65536, 500'000), "128.00 KB/s");
    // Response times are rounded to two decimals: 12.345 becomes 12.35.
    EXPECT_EQ(responseTimeText(12.345), "12.35 millisecs");
}

// The details are the field between the first and second colon. Without a second colon, or with an
// empty field ("a::b"), they are empty. An answer with no colon at all, including an empty one,
// gives "N / A".
TEST(Answers, DetailsAreTheSecondField) {
    struct Case {
        const char* answer;
        const char* details;
    } cases[] = {{"192.0.2.7:Germany (anonymous):x", "Germany (anonymous)"},
                 {"192.0.2.7:Germany", ""},
                 {"<html>", "N / A"},
                 {"", "N / A"},
                 {"a::b", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(detailsFromAnswer(c.answer), c.details) << c.answer;
}

// An answer that ends in either marker word is replaced by the fixed "N/A" text. One that only
// starts with the marker is kept as it is.
TEST(Answers, CoDeeNClassification) {
    EXPECT_EQ(classifyCoDeeN("Germany Planetlab"), "N/A CoDeeN");
    EXPECT_EQ(classifyCoDeeN("x CoDeeN"), "N/A CoDeeN");
    EXPECT_EQ(classifyCoDeeN("CoDeeN node"), "CoDeeN node");
    EXPECT_EQ(classifyCoDeeN("Germany (anonymous)"), "Germany (anonymous)");
}

TEST(Answers, PostResult) {
    // The welcome text wins even when the other marker is present too, and passes the time
    // through, zero included. The marker alone gives -2, and neither gives -1.
    EXPECT_EQ(postResult("..WelcomePembrokIsCool..CoDeeN", 12), 12);
    EXPECT_EQ(postResult("WelcomePembrokIsCool", 0), 0);
    EXPECT_EQ(postResult("a CoDeeN proxy", 5), -2);
    EXPECT_EQ(postResult("POST not received", 5), -1);
}

TEST(Answers, TheWindowShowsAZeroSpeedAsATinyOne) {
    // Only an exact zero speed is turned into the tiny value. Small non-zero speeds and text such
    // as "N/A" pass through unchanged.
    EXPECT_EQ(SingleTestTask::shownSpeed("0.00 KB/s"), "0.0001 KB/s");
    EXPECT_EQ(SingleTestTask::shownSpeed("0.004 KB/s"), "0.004 KB/s");
    EXPECT_EQ(SingleTestTask::shownSpeed("10.00 KB/s"), "10.00 KB/s");
    EXPECT_EQ(SingleTestTask::shownSpeed("N/A"), "N/A");
}

}  // namespace
}  // namespace cl::tester
