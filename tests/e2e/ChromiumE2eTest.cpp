// End to end with a real Chromium, which takes its proxy from the desktop's settings:
// Tunewright's configure word points the connection in use at the relay, the desktop's
// settings follow (GNOME through GSettings' keyfile backend, then KDE's kioslaverc), and an
// http and an https page reach their origins through the relay and a real tinyproxy; the
// unconfigure word gives the desktop the user's settings back and Chromium goes direct.
//
// Chromium never sends loopback names through a proxy, so the origins answer to a name of
// their own ("origin.test", in a private /etc/hosts). The scene runs in private network,
// mount and process namespaces that hold only loopback: nothing leaves 127.0.0.1, and
// everything still running when the test ends dies with its namespace.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/Net.h"
#include "tests/support/OriginServer.h"
#include "tests/support/Process.h"
#include "tests/support/RelayChain.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOriginName = "origin.test";

bool waitUntil(const std::function<bool()>& check, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The TLS side of an https origin: true once a connection brings a TLS handshake record.
// Chromium may open a connection ahead that never carries anything, so all are watched.
bool tlsHelloArrives(int listener, std::chrono::seconds limit) {
    std::vector<cl::platform::UniqueFd> conns;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& c : conns)
            fds.push_back({c.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
        if (fds[0].revents & POLLIN)
            conns.emplace_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[16];
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (n >= 2 && buf[0] == 0x16 && buf[1] == 0x03) return true;
            conns[i - 1].reset();
        }
        std::erase_if(conns, [](const cl::platform::UniqueFd& c) { return !c.valid(); });
    }
    return false;
}

class ChromiumE2eTest : public cl::test::PrefixTest {
  protected:
    // Starts a headless Chromium on url; stopped when the result is known.
    cl::test::Process chromium(const std::string& url) {
        const std::string profile = world_.dir() + "/chromium-" + std::to_string(++runs_);
        return cl::test::Process(cl::test::headlessChromium(profile, url),
                                 world_.dir() + "/chromium.out", world_.dir() + "/chromium.err");
    }

    static cl::test::RunResult tunewright(const std::string& word) {
        return cl::test::run({cl::test::programPath("tunewright"), word}, "", 30s);
    }

    // One desktop: enable, an http and an https page through relay and tinyproxy, disable,
    // an http page direct.
    void throughTheRelayAndBack(const cl::test::RelayChain& chain) {
        ASSERT_EQ(tunewright("2config_invisible").exitCode, 0);

        cl::test::OriginServer web;
        web.setPage("<html><body>origin</body></html>");
        const std::string host = std::string(kOriginName) + ":" + std::to_string(web.port());
        {
            auto browser = chromium("http://" + host + "/page");
            EXPECT_TRUE(waitUntil(
                [&] {
                    const std::string h = web.lastHead();
                    return h.find("Host: " + host) != std::string::npos &&
                           h.find("tinyproxy") != std::string::npos;
                },
                40s))
                << "origin saw: " << web.lastHead();
            browser.stop(5s);
        }

        int securePort = 0;
        cl::platform::UniqueFd secure(cl::test::listenLoopback(4, securePort));
        ASSERT_TRUE(secure.valid());
        const std::string secureHost = std::string(kOriginName) + ":" + std::to_string(securePort);
        {
            auto browser = chromium("https://" + secureHost + "/");
            EXPECT_TRUE(tlsHelloArrives(secure.get(), 40s)) << "no TLS hello at the origin";
            browser.stop(5s);
        }
        const std::string log = chain.upstreamLog();
        EXPECT_NE(log.find("CONNECT " + secureHost), std::string::npos) << log;

        ASSERT_EQ(tunewright("3unconfig_invisible").exitCode, 0);
        cl::test::OriginServer direct;
        direct.setPage("<html><body>direct</body></html>");
        const std::string directHost =
            std::string(kOriginName) + ":" + std::to_string(direct.port());
        {
            auto browser = chromium("http://" + directHost + "/page");
            EXPECT_TRUE(waitUntil(
                [&] {
                    const std::string h = direct.lastHead();
                    return h.find("Host: " + directHost) != std::string::npos &&
                           h.find("tinyproxy") == std::string::npos;
                },
                40s))
                << "origin saw: " << direct.lastHead();
            browser.stop(5s);
        }
    }

    int runs_ = 0;
};

TEST_F(ChromiumE2eTest, ChromiumFollowsTheDesktopToTheRelayAndBack) {
    if (!cl::test::insideLoopbackNamespace()) {
        if (!cl::test::onPath("chromium")) GTEST_SKIP() << "chromium is not installed";
        // The origins' name, for Chromium (direct) and tinyproxy alike.
        const auto run =
            cl::test::runWithLocalNames("ChromiumE2eTest.*", {kOriginName}, world_.dir(), "", 280s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }

    // ---- inside the namespaces ----
    cl::test::clearProxyEnvironment();
    cl::test::RelayChain chain(world_.dir());
    ASSERT_TRUE(chain.running());
    cl::core::RegDwordValue(cl::core::settings::kLocalPort).Set(chain.relayPort());

    {
        SCOPED_TRACE("GNOME, GSettings' keyfile backend");
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        throughTheRelayAndBack(chain);
    }
    {
        SCOPED_TRACE("KDE, kioslaverc");
        // GSettings out of reach, so only kioslaverc can send Chromium to the relay.
        ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        ::setenv("KDE_SESSION_VERSION", "5", 1);
        ::unsetenv("GSETTINGS_BACKEND");
        throughTheRelayAndBack(chain);
        EXPECT_FALSE(fs::exists(world_.home() + "/.config/kioslaverc"));
    }
}

}  // namespace
