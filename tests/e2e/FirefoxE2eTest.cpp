// End to end with a real browser: Tunewright points a real Firefox ESR profile at the relay
// (cloakline-cli relay, chained to a real tinyproxy), an http and an https page reach their
// origins through both, and the unconfigure word takes the browser off again.
//
// The browser makes background requests of its own, so the whole scene runs in private
// network and process namespaces that hold only loopback: nothing leaves 127.0.0.1, and
// everything still running when the test ends dies with its namespace.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/RelayChain.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace settings = cl::core::settings;
using namespace std::chrono_literals;

// A loopback origin that records what each connection sent first. As a web server it answers
// every request with a small page; as a TLS stand-in it only takes the client's hello.
class Origin {
  public:
    explicit Origin(bool http) : http_(http) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len))
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Origin() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    std::vector<std::string> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Waits until a connection has sent something that passes the check.
    template <class Check>
    bool waitFor(Check check, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& r : received())
                if (check(r)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string got;
            char buf[4096];
            while (got.size() < 65536) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
                if (!http_ || got.find("\r\n\r\n") != std::string::npos) break;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(got);
            }
            if (http_) {
                const std::string page = "<html><body>origin</body></html>";
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                    std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
                (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        }
    }

    bool http_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

class FirefoxE2eTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        profile_ = world_.home() + "/.mozilla/firefox/e2e.default";
        prefs_ = profile_ + "/prefs.js";
    }

    // The profile Firefox starts with (named by profiles.ini), and an unused one that comes
    // later in the listing and must stay as it is.
    void makeProfiles() {
        fs::create_directories(profile_);
        fs::create_directories(world_.home() + "/.mozilla/firefox/zz.unused");
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            world_.home() + "/.mozilla/firefox/profiles.ini",
            "[Profile1]\nName=unused\nIsRelative=1\nPath=zz.unused\n\n"
            "[Profile0]\nName=default\nIsRelative=1\nPath=e2e.default\nDefault=1\n\n"
            "[General]\nStartWithLastProfile=1\nVersion=2\n"));
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            world_.home() + "/.mozilla/firefox/zz.unused/prefs.js", kUnusedPrefs));
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            prefs_, "// Mozilla User Preferences\n\nuser_pref(\"network.proxy.type\", 0);\n"));
        // The test's own profile choices: a quiet browser, and loopback pages that take the
        // proxy (Firefox never proxies 127.0.0.1 otherwise).
        const auto quiet =
            cl::platform::readFile(std::string(CL_SOURCE_DIR) + "/tests/e2e/firefox-user.js");
        ASSERT_TRUE(quiet.has_value());
        ASSERT_TRUE(cl::platform::writeFileAtomic(profile_ + "/user.js", *quiet));
    }

    // Loads one page with a headless Firefox until the check passes at the origin (or the time
    // limit ends), then stops the browser: it never ends by itself on an error page.
    bool load(const std::string& url, Origin& origin,
              const std::function<bool(const std::string&)>& check) {
        cl::test::Process firefox({"firefox-esr", "--headless", "--no-remote", "--profile",
                                   profile_, "--screenshot", world_.dir() + "/shot.png", url},
                                  world_.dir() + "/firefox.out", world_.dir() + "/firefox.err");
        const bool ok = origin.waitFor(check, 30s);
        firefox.wait(3s);  // time for the screenshot of a page that did load
        firefox.stop(5s);
        return ok;
    }

    static cl::test::RunResult tunewright(const std::string& word) {
        return cl::test::run({cl::test::programPath("tunewright"), word}, "", 30s);
    }

    static constexpr const char* kUnusedPrefs = "user_pref(\"browser.startup.page\", 0);\n";
    std::string profile_, prefs_;
};

TEST_F(FirefoxE2eTest, TunewrightPointsFirefoxAtTheRelayAndBack) {
    if (!cl::test::insideLoopbackNamespace()) {
        if (!cl::test::onPath("firefox-esr")) GTEST_SKIP() << "firefox-esr is not installed";
        const auto run = cl::test::runInLoopbackNamespace("FirefoxE2eTest.*", "", {}, 110s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }

    // ---- inside the namespaces ----
    cl::test::clearProxyEnvironment();
    ::setenv("MOZ_REMOTE_SETTINGS_DEVTOOLS", "1", 1);
    ::setenv("CLOAKLINE_PROCESS_SCOPE", std::to_string(::getpid()).c_str(), 1);
    makeProfiles();

    Origin web(true), secure(false);
    ASSERT_GT(web.port(), 0);
    ASSERT_GT(secure.port(), 0);
    cl::test::RelayChain chain(world_.dir());
    ASSERT_TRUE(chain.running());
    const int relayPort = chain.relayPort();

    cl::core::RegDwordValue(settings::kLocalPort).Set(static_cast<unsigned>(relayPort));
    cl::core::RegDwordValue(settings::kMozilla).Set(1);
    cl::core::RegDwordValue(settings::kRememberMozilla).Set(1);

    // Enable: the profile in use now names the relay for http and https.
    ASSERT_EQ(tunewright("2config_invisible").exitCode, 0);
    const std::string configured = cl::platform::readFile(prefs_).value_or("");
    const std::string port = std::to_string(relayPort);
    EXPECT_NE(configured.find("user_pref(\"network.proxy.http_port\", " + port + ");"),
              std::string::npos)
        << configured;
    EXPECT_NE(configured.find("user_pref(\"network.proxy.ssl_port\", " + port + ");"),
              std::string::npos);
    // Another profile gets no proxy lines, only WebRTC through the proxy (set in every closed
    // profile while protected).
    const std::string unused =
        cl::platform::readFile(world_.home() + "/.mozilla/firefox/zz.unused/prefs.js").value_or("");
    EXPECT_EQ(unused.find("network.proxy"), std::string::npos) << unused;
    EXPECT_NE(unused.find("proxy_only_if_behind_proxy\", true);"), std::string::npos) << unused;

    // An http page reaches its origin through the relay and tinyproxy (which adds its Via).
    const std::string httpUrl = "http://127.0.0.1:" + std::to_string(web.port()) + "/page";
    EXPECT_TRUE(load(httpUrl, web,
                     [](const std::string& r) {
                         return r.rfind("GET /page ", 0) == 0 &&
                                r.find("tinyproxy") != std::string::npos;
                     }))
        << "origin saw: " << ::testing::PrintToString(web.received());
    EXPECT_EQ(cl::core::RegStringValue(settings::kLastDomain).Get().find("127.0.0.1"), 0u);

    // An https page: the relay tunnels it through tinyproxy to the origin's TLS port.
    const std::string httpsUrl = "https://127.0.0.1:" + std::to_string(secure.port()) + "/";
    EXPECT_TRUE(load(httpsUrl, secure, [](const std::string& r) {
        return r.size() > 5 && r[0] == 0x16 && r[1] == 0x03;  // a TLS handshake record
    }));
    const std::string log = chain.upstreamLog();
    EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(secure.port())), std::string::npos)
        << log;

    // Disable: the browser goes straight to its origins again.
    ASSERT_EQ(tunewright("3unconfig_invisible").exitCode, 0);
    const std::string unconfigured = cl::platform::readFile(prefs_).value_or("");
    EXPECT_EQ(unconfigured.find("network.proxy.http_port"), std::string::npos) << unconfigured;
    const std::size_t before = web.received().size();
    EXPECT_TRUE(load(httpUrl + "?direct", web, [](const std::string& r) {
        return r.rfind("GET /page?direct ", 0) == 0 && r.find("tinyproxy") == std::string::npos;
    }));
    EXPECT_GT(web.received().size(), before);
}

}  // namespace
