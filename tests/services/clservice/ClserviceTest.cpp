// clservice end to end on loopback: three tinyproxy candidates (one dead, the live two leaving
// from different loopback addresses so web sites see two exits), the real maker's web server
// as judge and origin, and the service started through the service control.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/ServiceProgress.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/services/Services.h"
#include "proxylist/ListFiles.h"
#include "proxylist/ProxyPasswords.h"
#include "tests/support/Keyring.h"
#include "tests/support/Net.h"
#include "tests/support/PortProgram.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace cl::test {
namespace {

using platform::Services;
using namespace std::chrono_literals;
namespace settings = core::settings;

constexpr const char* kService = "CLService";

unsigned ready() {
    return core::RegDwordValue(settings::kReady).Get();
}
std::string inUse() {
    return core::RegStringValue(settings::kAutomaticProxy).Get();
}

class ClserviceTest : public PrefixTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(web_.running());
        ASSERT_TRUE(proxyA_.running() && proxyB_.running());
        dead_ = "127.0.0.1:" + std::to_string(freePort());
        // The tested list holds one live proxy and the dead one; the server's list the other.
        ASSERT_TRUE(proxylist::writeMyProxies(
            {{proxyA_.address(), "Germany", "", ""}, {dead_, "Germany", "", ""}}));
        ASSERT_TRUE(web_.writeList(proxyB_.address() + "\n"));
        ASSERT_TRUE(test::exchange(web_.port(),
                                   "GET /services/cl/proxy/proxygenerator.asp HTTP/1.0\r\n\r\n"));
        localPort_ = freePort();
        core::RegDwordValue(settings::kLocalPort).Set(localPort_);
        core::RegDwordValue(settings::kAutomaticCheckPeriod).Set(1);
        ASSERT_TRUE(Services::install(kService, programPath("clservice")));
    }

    // What the origin saw as the client's address, for a request through the local port.
    std::optional<std::string> seenThroughService() {
        const auto answer =
            test::exchange(localPort_, "GET " + web_.url("/services/whatismyip/wipcl7.asp") +
                                           " HTTP/1.0\r\nHost: " + web_.host() + "\r\n\r\n");
        if (!answer || answer->rfind("HTTP/1.", 0) != 0 ||
            answer->find(" 200 ") == std::string::npos)
            return std::nullopt;
        return answer->substr(answer->find("\r\n\r\n") + 4);
    }

    std::string exitOf(const std::string& proxy) const {
        return proxy == proxyA_.address() ? "127.0.0.2" : "127.0.0.3";
    }

    WebServer web_{world_.dir()};
    Tinyproxy proxyA_{world_.dir() + "/a", "Bind 127.0.0.2"};
    Tinyproxy proxyB_{world_.dir() + "/b", "Bind 127.0.0.3"};
    std::string dead_;
    int localPort_ = 0;
    ServiceGuard guard_{kService};
};

TEST_F(ClserviceTest, ServesThroughTheBestProxyAndMovesOnWhenItFails) {
    // First run: a live proxy is chosen and requests reach the origin through it.
    ASSERT_TRUE(Services::start(kService));
    ASSERT_TRUE(eventually([] { return ready() == 1; }))
        << platform::readFile(platform::Prefix::runDir() + "/clservice.log").value_or("no log");
    const std::string first = inUse();
    ASSERT_TRUE(first == proxyA_.address() || first == proxyB_.address()) << first;
    EXPECT_EQ(seenThroughService(), exitOf(first));
    EXPECT_EQ(core::RegStringValue(settings::kAutomaticExit).Get(), exitOf(first));

    // A restart prefers the other exit address.
    ASSERT_TRUE(Services::stop(kService));
    EXPECT_EQ(ready(), 0u);
    EXPECT_EQ(inUse(), "");
    ASSERT_TRUE(Services::start(kService));
    ASSERT_TRUE(eventually([] { return ready() == 1; }));
    const std::string second = inUse();
    EXPECT_NE(second, first);
    EXPECT_NE(second, dead_);
    EXPECT_EQ(seenThroughService(), exitOf(second));

    // The proxy in use dies: within a check period the service forwards to the other one.
    (second == proxyA_.address() ? proxyA_ : proxyB_).stop();
    ASSERT_TRUE(eventually([&] { return inUse() == first; }))
        << platform::readFile(platform::Prefix::runDir() + "/clservice.log").value_or("no log");
    EXPECT_TRUE(eventually([&] { return seenThroughService() == exitOf(first); }));
    EXPECT_EQ(ready(), 1u);

    const std::string log =
        platform::readFile(platform::Prefix::runDir() + "/clservice.log").value_or("");
    EXPECT_NE(log.find("chose " + first), std::string::npos) << log;
    EXPECT_NE(log.find("chose " + second), std::string::npos) << log;
    EXPECT_NE(log.find("switched to " + first), std::string::npos) << log;

    // Every proxy gone: the service keeps serving and looking.
    (first == proxyA_.address() ? proxyA_ : proxyB_).stop();
    const std::string logFile = platform::Prefix::runDir() + "/clservice.log";
    ASSERT_TRUE(eventually([&] {
        const auto text = platform::readFile(logFile).value_or("");
        return text.find("no proxy passed", text.find("switched to " + first)) != std::string::npos;
    }));
    EXPECT_EQ(Services::status(kService), "running");
    EXPECT_EQ(ready(), 1u);

    // SIGTERM ends it cleanly.
    ASSERT_TRUE(Services::stop(kService));
    EXPECT_EQ(ready(), 0u);
    EXPECT_FALSE(waitForPort(localPort_, 100ms));
}

TEST_F(ClserviceTest, NoProxyPassingLeavesReadyAtZero) {
    proxyA_.stop();
    proxyB_.stop();
    ASSERT_TRUE(Services::start(kService));
    const std::string logFile = platform::Prefix::runDir() + "/clservice.log";
    ASSERT_TRUE(eventually([&] {
        return platform::readFile(logFile).value_or("").find("no proxy passed") !=
               std::string::npos;
    }));
    EXPECT_EQ(ready(), 0u);
    EXPECT_EQ(inUse(), "");
    EXPECT_EQ(Services::status(kService), "running");
    ASSERT_TRUE(Services::stop(kService));
}

// A SOCKS5 server in the list: the log and the page's "Why:" say what it is.
TEST_F(ClserviceTest, ASocksServerIsNamedInTheLogAndTheReason) {
    const PortProgram socks = microsocks();
    ASSERT_TRUE(socks.running());
    const std::string socksAddress = socks.address();
    ASSERT_TRUE(proxylist::writeMyProxies({{socksAddress, "Germany", "", ""}}));
    proxyB_.stop();  // the server's list keeps it: dead now, so nothing passes
    ASSERT_TRUE(Services::start(kService));
    const std::string what = socksAddress + ": it is a SOCKS5 server, not an HTTP proxy";
    const std::string logFile = platform::Prefix::runDir() + "/clservice.log";
    ASSERT_TRUE(eventually([&] {
        const std::string log = platform::readFile(logFile).value_or("");
        return log.find("no proxy passed") != std::string::npos &&
               log.find(what, log.find("no proxy passed")) != std::string::npos;
    })) << platform::readFile(logFile).value_or("");
    EXPECT_NE(platform::readFile(logFile).value_or("").find("refused " + what), std::string::npos);
    ASSERT_TRUE(eventually([&] {
        const auto p = core::readServiceProgress();
        return p && p->reason.rfind("no proxy passed", 0) == 0 &&
               p->reason.find(what) != std::string::npos;
    }));
    EXPECT_EQ(ready(), 0u);
    ASSERT_TRUE(Services::stop(kService));
}

// The same kind of server listed as one, asking for a password the keyring holds: the service
// serves through it, and the password is nowhere in the prefix (its log, verdicts, progress).
TEST_F(ClserviceTest, ServesThroughASocksProxyWithItsPasswordFromTheKeyring) {
    if (!PrivateKeyring::installed()) GTEST_SKIP() << "no dbus-daemon/gnome-keyring";
    PrivateKeyring desktop(world_.dir());
    ASSERT_TRUE(desktop.ready()) << desktop.why();
    const std::string password = "s3cret-of-the-service";
    const PortProgram socks([&](int port) {
        return std::vector<std::string>{
            "microsocks", "-i",    "127.0.0.1", "-p",    std::to_string(port), "-b", "127.0.0.4",
            "-u",         "alice", "-P",        password};
    });
    ASSERT_TRUE(socks.running());
    const proxylist::KeptAddress kept =
        proxylist::keepPassword("socks5://alice:" + password + "@" + socks.address());
    ASSERT_EQ(kept.notice, "");
    ASSERT_TRUE(proxylist::writeMyProxies({{kept.text, "Germany", "", ""}}));
    proxyA_.stop();
    proxyB_.stop();
    ASSERT_TRUE(Services::start(kService));
    const std::string logFile = platform::Prefix::runDir() + "/clservice.log";
    ASSERT_TRUE(eventually([] { return ready() == 1; }))
        << platform::readFile(logFile).value_or("");
    EXPECT_EQ(inUse(), "socks5://alice@" + socks.address());
    EXPECT_EQ(seenThroughService(), "127.0.0.4");
    ASSERT_TRUE(Services::stop(kService));
    EXPECT_EQ(filesHolding(world_.prefix(), password), std::vector<std::string>{});
}

}  // namespace
}  // namespace cl::test
