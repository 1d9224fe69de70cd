// The leak check against real peers: the real cloakline-webserver (address check and
// judge), the relay of cloakline-cli, and tinyproxy as the proxy in use. The proxy's
// outgoing connections leave from 127.0.0.2, so web sites see another address through it
// than directly (127.0.0.1), as with a proxy on the Internet.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "browsercfg/WebRtcExposure.h"
#include "core/PlatformFacts.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "platform/inet/ConnectionOptions.h"
#include "protection/LeakCheck.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/RelayProcess.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace {

using namespace cl::protection;
using namespace std::chrono_literals;

class LeakCheckTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override { cl::core::configureDesktopProxy(); }

    // The relay on LocalPort, forwarding to upstream.
    static std::unique_ptr<cl::test::RelayProcess> startRelay(const std::string& upstream,
                                                              bool desktopFollows = true) {
        auto relay = std::make_unique<cl::test::RelayProcess>(upstream);
        EXPECT_TRUE(relay->running());
        cl::core::RegDwordValue(cl::core::settings::kLocalPort).Set(relay->port());
        // As after an enable: the connection in use points at the relay.
        cl::platform::inet::ConnectionOptions o;
        o.flags = cl::platform::inet::kProxyTypeDirect | cl::platform::inet::kProxyTypeProxy;
        o.proxyServer = "127.0.0.1:" + std::to_string(relay->port());
        o.proxyBypass = "local";
        EXPECT_TRUE(cl::platform::inet::setConnectionOptions("", o));
        if (desktopFollows) cl::platform::inet::notifySettingsChanged();
        return relay;
    }
};

TEST_F(LeakCheckTest, FindingsForEachKindOfProxy) {
    cl::test::WebServer web(world_.dir() + "/web");
    ASSERT_TRUE(web.running());
    struct Row {
        const char* name;
        const char* tinyproxyConfig;  // nullptr: the relay's upstream is a dead port
        LeakVerdict verdict;
        std::string text;
        bool desktopFollows = true;  // false: the desktop (GNOME here) keeps its own settings
    };
    const Row rows[] = {
        {"anonymous proxy", "Bind 127.0.0.2", LeakVerdict::Ok, "OK - web sites see 127.0.0.2"},
        {"proxy forwarding the client's address", "Bind 127.0.0.2\nXTinyproxy Yes",
         LeakVerdict::Transparent, kLeakTransparent},
        {"proxy leaving from the user's own address", "", LeakVerdict::Leak,
         "LEAK - web sites see your real IP 127.0.0.1 through the proxy"},
        {"proxy that does not answer", nullptr, LeakVerdict::CheckFailed, kLeakCheckFailed},
        // It hides nothing (the client's address goes on in a header) and refuses the judge's
        // page: the check cannot judge, and says so instead of calling it safe.
        {"anonymous proxy, the desktop left direct", "Bind 127.0.0.2", LeakVerdict::DesktopDirect,
         "DESKTOP DIRECT - GNOME's proxy settings could not be pointed at the relay: programs "
         "that follow them show your real IP",
         false},
        {"proxy that refuses the judge's page", "Bind 127.0.0.2\nXTinyproxy Yes\nFilterURLs On",
         LeakVerdict::CheckFailed, kLeakJudgeFailed},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<cl::test::Tinyproxy> proxy;
        std::string upstream = "127.0.0.1:" + std::to_string(cl::test::freePort());
        if (row.tinyproxyConfig) {
            const std::string dir = world_.dir() + "/tp" + std::to_string(n++);
            std::string config = row.tinyproxyConfig;
            if (config.find("FilterURLs") != std::string::npos) {
                ASSERT_TRUE(cl::platform::writeFileAtomic(dir + ".filter", "wip\\.php\n"));
                config += "\nFilter \"" + dir + ".filter\"";
            }
            proxy.emplace(dir, config);
            ASSERT_TRUE(proxy->running());
            upstream = proxy->address();
        }
        auto relay = startRelay(upstream, row.desktopFollows);
        const LeakReport r = checkForLeaks();
        EXPECT_EQ(r.verdict, row.verdict);
        EXPECT_EQ(r.text, row.text);
        EXPECT_EQ(r.realAddress, "127.0.0.1");
        if (row.verdict != LeakVerdict::CheckFailed) {
            EXPECT_FALSE(r.visibleAddress.empty());
        }
    }
}

TEST_F(LeakCheckTest, NamesAKnownWebRtcExposureApartFromTheFinding) {
    cl::test::WebServer web(world_.dir() + "/web");
    ASSERT_TRUE(web.running());
    cl::test::Tinyproxy proxy(world_.dir() + "/tp", "Bind 127.0.0.2");
    ASSERT_TRUE(proxy.running());
    auto relay = startRelay(proxy.address());

    LeakReport r = checkForLeaks();
    EXPECT_EQ(r.line(), "OK - web sites see 127.0.0.2");
    EXPECT_FALSE(r.bad());

    // Tunewright found Chromium and Firefox running when protection went on.
    cl::browsercfg::setWebRtcExposed({"Chromium", "Firefox"});
    r = checkForLeaks();
    EXPECT_EQ(r.verdict, LeakVerdict::Ok);
    EXPECT_EQ(r.text, "OK - web sites see 127.0.0.2");
    EXPECT_EQ(r.line(),
              "OK - web sites see 127.0.0.2 | WEBRTC EXPOSED - not set in Chromium, Firefox "
              "(running when protection went on): web sites can see your real IP through "
              "WebRTC; close the browser and enable again");
    EXPECT_TRUE(r.bad());

    // Where the desktop's settings do not reach Chromium, a Chromium left direct is never OK.
    cl::browsercfg::setWebRtcExposed({});
    cl::browsercfg::setProxyDirect({"Chromium", "Brave (Flatpak)"});
    r = checkForLeaks();
    EXPECT_EQ(r.verdict, LeakVerdict::DesktopDirect);
    EXPECT_EQ(r.line(),
              "DESKTOP DIRECT - Chromium does not follow this desktop's proxy settings: Chromium, "
              "Brave (Flatpak) could not be pointed at the relay (running when protection went "
              "on) and shows your real IP; close the browser and enable again");
    EXPECT_TRUE(r.bad());
}

TEST_F(LeakCheckTest, RunsInTheBackgroundAndReportsThroughTheCallback) {
    cl::test::WebServer web(world_.dir() + "/web");
    ASSERT_TRUE(web.running());
    cl::test::Tinyproxy proxy(world_.dir() + "/tp", "Bind 127.0.0.2\nXTinyproxy Yes");
    ASSERT_TRUE(proxy.running());
    auto relay = startRelay(proxy.address());

    std::mutex m;
    std::condition_variable cv;
    std::optional<LeakReport> got;
    LeakCheck check([&](const LeakReport& r) {
        std::lock_guard lock(m);
        got = r;
        cv.notify_all();
    });
    check.start();
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return got.has_value(); }));
    EXPECT_EQ(got->verdict, LeakVerdict::Transparent);
    EXPECT_EQ(got->visibleAddress, "127.0.0.2");
    lock.unlock();
    check.stop();
    EXPECT_FALSE(check.running());
}

TEST_F(LeakCheckTest, AStoppedCheckReportsNothing) {
    // A server and relay port that take connections and never answer: the stop cuts the wait.
    int port = 0;
    const int fd = cl::test::listenLoopback(1, port);
    ASSERT_GE(fd, 0);
    const cl::platform::UniqueFd holding(fd);
    cl::core::RegDwordValue(cl::core::settings::kLocalPort).Set(port);
    cl::core::RegStringValue(cl::core::settings::kServerHost)
        .Set("127.0.0.1:" + std::to_string(port));
    std::atomic<bool> called{false};
    LeakCheck check([&](const LeakReport&) { called = true; });
    check.start();
    check.stop();
    EXPECT_FALSE(called);
    EXPECT_FALSE(check.running());
}

}  // namespace
