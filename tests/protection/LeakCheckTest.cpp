// The leak check against real peers: the real cloakline-webserver (address check and
// judge), the relay of cloakline-cli, and tinyproxy as the proxy in use. The proxy's
// outgoing connections leave from 127.0.0.2, so web sites see another address through it
// than directly (127.0.0.1), as with a proxy on the Internet.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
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
#include "core/Tunewright.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/inet/ConnectionOptions.h"
#include "protection/LeakCheck.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Net.h"
#include "tests/support/PortProgram.h"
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

// The proxy in use is a SOCKS5 server: the failed check says so, in the classifier's words.
TEST_F(LeakCheckTest, CheckFailedNamesWhatTheProxyIs) {
    cl::test::WebServer web(world_.dir() + "/web");
    ASSERT_TRUE(web.running());
    const cl::test::PortProgram socks = cl::test::microsocks();
    ASSERT_TRUE(socks.running());
    const std::string address = socks.address();
    cl::core::RegStringValue(cl::core::settings::kProxyName).Set(address);
    auto relay = startRelay(address);
    const LeakReport r = checkForLeaks();
    EXPECT_EQ(r.verdict, LeakVerdict::CheckFailed);
    EXPECT_EQ(r.text, std::string(kLeakCheckFailed) + " " + address +
                          ": it is a SOCKS5 server, not an HTTP proxy");
}

// The same SOCKS5 server taken as one (its record says so): the check goes through it and
// finds the exit web sites see.
TEST_F(LeakCheckTest, ASocksProxyUsedAsSuchIsChecked) {
    cl::test::WebServer web(world_.dir() + "/web");
    ASSERT_TRUE(web.running());
    const cl::test::PortProgram socks([](int port) {
        return std::vector<std::string>{"microsocks",         "-i", "127.0.0.1", "-p",
                                        std::to_string(port), "-b", "127.0.0.2"};
    });
    ASSERT_TRUE(socks.running());
    const std::string record = "socks5://" + socks.address() + "->Germany";
    cl::core::RegStringValue(cl::core::settings::kProxyName).Set(record);
    auto relay = startRelay("socks5://" + socks.address());
    const LeakReport r = checkForLeaks();
    EXPECT_EQ(r.verdict, LeakVerdict::Ok) << r.text;
    EXPECT_EQ(r.text, "OK - web sites see 127.0.0.2");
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

// The exposures are read once Tunewright's word that sets the browsers has ended, not before;
// a word that does not end holds the check up only for a bounded time. The stand-in
// Tunewright ends when the test lets go of its gate (or when the test ends).
TEST_F(LeakCheckTest, WaitsForTheBrowsersWordBeforeReadingTheExposures) {
    cl::test::WebServer web(world_.dir() + "/web");
    ASSERT_TRUE(web.running());
    cl::test::Tinyproxy proxy(world_.dir() + "/tp", "Bind 127.0.0.2");
    ASSERT_TRUE(proxy.running());
    auto relay = startRelay(proxy.address());
    const std::string gate = world_.dir() + "/gate";
    ASSERT_TRUE(cl::platform::Prefix::ensureCreated());
    const std::string exe = cl::platform::Prefix::appDir() + "Tunewright.exe";
    ASSERT_TRUE(cl::platform::writeFileAtomic(exe, "#!/bin/sh\nexec flock '" + gate + "' true\n"));
    ::chmod(exe.c_str(), 0755);

    for (const bool wordEnds : {true, false}) {
        SCOPED_TRACE(wordEnds ? "the word ends" : "the word never ends");
        cl::browsercfg::setWebRtcExposed({});
        cl::platform::UniqueFd held(::open(gate.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
        ASSERT_TRUE(cl::core::startTunewright("2config_invisible"));
        cl::test::ManualClock clock;
        auto check = std::async(std::launch::async, [&] { return checkForLeaks(nullptr, clock); });
        const auto done = [&] { return check.wait_for(1ms) == std::future_status::ready; };
        // Its requests done, the check waits on the clock for the word.
        while (clock.sleepers() == 0 && !done()) {
        }
        if (wordEnds) {
            cl::browsercfg::setWebRtcExposed({"Chromium"});  // what the word found
            held.reset();
            // Step by step, short of the bound: the check ends as soon as it sees the word end.
            for (auto spent = 0ms; !done() && spent + 50ms < kBrowsersWordWait; spent += 50ms) {
                while (clock.sleepers() == 0 && !done()) {
                }
                clock.advance(50ms);
            }
            ASSERT_TRUE(done());
            const LeakReport r = check.get();
            EXPECT_EQ(r.verdict, LeakVerdict::Ok);
            EXPECT_NE(r.webRtc.find("not set in Chromium"), std::string::npos) << r.line();
        } else {
            clock.advance(kBrowsersWordWait);
            const LeakReport r = check.get();
            EXPECT_EQ(r.verdict, LeakVerdict::Ok);
            EXPECT_EQ(r.webRtc, "");
        }
    }
}

// A user.js that turns WebRTC through the proxy only off again at the browser's start is named
// (the browser reads it after prefs.js, so the value forced there does not hold).
TEST_F(LeakCheckTest, NamesAUserJsThatUndoesTheWebRtcSetting) {
    cl::test::WebServer web(world_.dir() + "/web");
    ASSERT_TRUE(web.running());
    cl::test::Tinyproxy proxy(world_.dir() + "/tp", "Bind 127.0.0.2");
    ASSERT_TRUE(proxy.running());
    auto relay = startRelay(proxy.address());
    const std::string profile = world_.home() + "/.mozilla/firefox/ab.default";
    std::filesystem::create_directories(profile);
    ASSERT_TRUE(cl::platform::writeFileAtomic(profile + "/prefs.js", "user_pref(\"a.b\", 1);\n"));
    const std::string key = "\"media.peerconnection.ice.proxy_only_if_behind_proxy\"";
    struct Row {
        const char* name;
        std::string userJs;
        bool named;
    };
    const Row rows[] = {
        {"no user.js", "", false},
        {"turned off", "user_pref(" + key + ", false);\n", true},
        {"turned off, odd blanks", "user_pref( " + key + " ,false );\n", true},
        {"off, then on again", "user_pref(" + key + ", false);\nuser_pref(" + key + ", true);\n",
         false},
        {"commented out", "// user_pref(" + key + ", false);\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(profile + "/user.js");
        if (!row.userJs.empty()) {
            ASSERT_TRUE(cl::platform::writeFileAtomic(profile + "/user.js", row.userJs));
        }
        const LeakReport r = checkForLeaks();
        EXPECT_EQ(r.verdict, LeakVerdict::Ok);
        if (row.named)
            EXPECT_EQ(r.webRtc,
                      cl::platform::format(kLeakWebRtcUserJs, (profile + "/user.js").c_str()));
        else
            EXPECT_EQ(r.webRtc, "");
    }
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
