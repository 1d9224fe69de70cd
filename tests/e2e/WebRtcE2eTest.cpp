// WebRTC with real browsers: while protected, a page served through the relay cannot make the
// browser send STUN from the user's real address. The scene runs in private network, mount and
// process namespaces whose only non-loopback interface holds a test address that plays the
// user's real one, with a STUN server listening on it; nothing leaves the namespaces.
//
// Chromium is first enabled while it runs: its profile is left alone and named as exposed.
// Each browser loads the page twice through the relay (Tunewright's configure word pointed
// it there): once with its WebRTC preference put back to the user's own value, where the STUN
// server hears a binding request from the real address (so the check can fail), and once as
// Tunewright left the profile, where ICE gathering ends with nothing sent to it. The
// unconfigure word then gives the user's own value back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browsercfg/ChromiumPrefs.h"
#include "browsercfg/PrefsEdit.h"
#include "browsercfg/WebRtcExposure.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/OriginServer.h"
#include "tests/support/Process.h"
#include "tests/support/RelayChain.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace settings = cl::core::settings;
using namespace std::chrono_literals;

constexpr const char* kOriginName = "origin.test";  // Chromium never proxies loopback names
const std::string kWebRtcOff =
    "user_pref(\"media.peerconnection.ice.proxy_only_if_behind_proxy\", false);";
const std::string kWebRtcOn =
    "user_pref(\"media.peerconnection.ice.proxy_only_if_behind_proxy\", true);";

bool waitUntil(const std::function<bool()>& check, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return check();
}

// A STUN server that only listens: it notes the source address of every binding request.
class StunListener {
  public:
    explicit StunListener(const std::string& address) {
        fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        socklen_t len = sizeof a;
        if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { listen(); });
    }
    ~StunListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> sources() const {
        std::lock_guard lock(mutex_);
        return sources_;
    }
    bool heardFrom(const std::string& address) const {
        const auto s = sources();
        return std::find(s.begin(), s.end(), address) != s.end();
    }

  private:
    void listen() {
        while (!stop_) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            unsigned char buf[1500];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A binding request: type 0x0001 and the magic cookie 0x2112A442.
            if (n < 20 || buf[0] != 0x00 || buf[1] != 0x01 || buf[4] != 0x21 || buf[5] != 0x12 ||
                buf[6] != 0xA4 || buf[7] != 0x42)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            std::lock_guard lock(mutex_);
            sources_.emplace_back(text);
        }
    }

    cl::platform::UniqueFd fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> sources_;
};

// The page: one peer connection with the STUN server. The end of its ICE gathering is reported
// to the origin (through the relay) as a request for /gathered: gathering complete, or, when
// the browser has no way to gather at all (Firefox with WebRTC through the proxy only and no
// relay server for it), the connection failed.
std::string webRtcPage(const std::string& stunAddress, int stunPort) {
    return "<html><body>webrtc<script>\n"
           "let told = false;\n"
           "const tell = () => { if (!told) { told = true; fetch('/gathered'); } };\n"
           "const pc = new RTCPeerConnection({iceServers: [{urls: 'stun:" +
           stunAddress + ":" + std::to_string(stunPort) +
           "'}]});\n"
           "pc.createDataChannel('probe');\n"
           "pc.onicecandidate = e => { if (!e.candidate) tell(); };\n"
           "pc.onicegatheringstatechange = () => {\n"
           "  if (pc.iceGatheringState === 'complete') tell(); };\n"
           "const check = () => {\n"
           "  if (pc.iceGatheringState === 'complete' || pc.iceConnectionState === 'failed')\n"
           "    tell(); };\n"
           "pc.oniceconnectionstatechange = check;\n"
           "setInterval(check, 200);  // a state reached before a handler saw it\n"
           "pc.createOffer().then(o => pc.setLocalDescription(o));\n"
           "</script></body></html>";
}

// The request lines the origin received from the from-th request on.
std::string requestLines(const cl::test::OriginServer& web, std::size_t from) {
    std::string out;
    const auto heads = web.heads();
    for (std::size_t i = from; i < heads.size(); ++i)
        out += heads[i].substr(0, heads[i].find('\r')) + "\n";
    return out;
}

// A request for path, from the from-th on, reached the origin through the relay and tinyproxy
// (which adds its Via).
bool cameThroughRelay(const cl::test::OriginServer& web, const std::string& path,
                      std::size_t from = 0) {
    const auto heads = web.heads();
    for (std::size_t i = from; i < heads.size(); ++i) {
        const std::string& h = heads[i];
        const std::size_t sp = h.find(' ');
        const std::string target = h.substr(sp + 1, h.find(' ', sp + 1) - sp - 1);
        const bool same =
            target == path || (target.rfind("http://", 0) == 0 && target.size() >= path.size() &&
                               target.compare(target.size() - path.size(), path.size(), path) == 0);
        if (same && h.find("tinyproxy") != std::string::npos) return true;
    }
    return false;
}

class WebRtcE2eTest : public cl::test::PrefixTest {
  protected:
    static cl::test::RunResult tunewright(const std::string& word) {
        return cl::test::run({cl::test::programPath("tunewright"), word}, "", 30s);
    }

    // The two loads of the page through the relay. withoutPreference: the profile as the user
    // had it; protectedProfile: as Tunewright left it. start(): the browser on the page.
    void twoLoads(const std::function<void()>& withoutPreference,
                  const std::function<void()>& protectedProfile,
                  const std::function<cl::test::Process()>& start) {
        const std::string real = cl::test::kTestRealAddress;
        {
            SCOPED_TRACE("protected, WebRTC preference as the user had it");
            StunListener stun(real);
            ASSERT_GT(stun.port(), 0);
            web_.setPage(webRtcPage(real, stun.port()));
            const std::size_t before = web_.heads().size();
            withoutPreference();
            auto browser = start();
            EXPECT_TRUE(waitUntil([&] { return stun.heardFrom(real); }, 60s))
                << "the STUN server heard nothing from " << real << "; the origin saw:\n"
                << requestLines(web_, before);
            EXPECT_TRUE(cameThroughRelay(web_, "/page", before));
            browser.stop(5s);
        }
        {
            SCOPED_TRACE("protected, as Tunewright left the profile");
            StunListener stun(real);
            ASSERT_GT(stun.port(), 0);
            web_.setPage(webRtcPage(real, stun.port()));
            const std::size_t before = web_.heads().size();
            protectedProfile();
            auto browser = start();
            EXPECT_TRUE(waitUntil([&] { return cameThroughRelay(web_, "/gathered", before); }, 60s))
                << "ICE gathering did not end; the origin saw:\n"
                << requestLines(web_, before);
            browser.stop(5s);
            EXPECT_TRUE(stun.sources().empty())
                << "STUN from " << ::testing::PrintToString(stun.sources());
        }
    }

    cl::test::OriginServer web_;
};

TEST_F(WebRtcE2eTest, FirefoxSendsNoStunFromTheRealAddressWhileProtected) {
    if (!cl::test::insideLoopbackNamespace()) {
        if (!cl::test::onPath("firefox-esr")) GTEST_SKIP() << "firefox-esr is not installed";
        const auto run = cl::test::runInLoopbackNamespace("WebRtcE2eTest.Firefox*",
                                                          cl::test::realAddressSetup(), {}, 200s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }

    // ---- inside the namespaces ----
    cl::test::clearProxyEnvironment();
    ::setenv("MOZ_REMOTE_SETTINGS_DEVTOOLS", "1", 1);
    ::setenv("CLOAKLINE_PROCESS_SCOPE", std::to_string(::getpid()).c_str(), 1);
    const std::string root = world_.home() + "/.mozilla/firefox";
    const std::string profile = root + "/e2e.default";
    const std::string prefs = profile + "/prefs.js";
    fs::create_directories(profile);
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        root + "/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=e2e.default\nDefault=1\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n"));
    // The user's own choice, which must come back as it was.
    const std::string own = "// Mozilla User Preferences\n\n" + kWebRtcOff + "\n";
    ASSERT_TRUE(cl::platform::writeFileAtomic(prefs, own));
    const auto quiet =
        cl::platform::readFile(std::string(CL_SOURCE_DIR) + "/tests/e2e/firefox-user.js");
    ASSERT_TRUE(quiet.has_value());
    ASSERT_TRUE(cl::platform::writeFileAtomic(profile + "/user.js", *quiet));

    ASSERT_TRUE(web_.running());
    cl::test::RelayChain chain(world_.dir());
    ASSERT_TRUE(chain.running());
    cl::core::RegDwordValue(settings::kLocalPort).Set(static_cast<unsigned>(chain.relayPort()));
    cl::core::RegDwordValue(settings::kMozilla).Set(1);
    cl::core::RegDwordValue(settings::kRememberMozilla).Set(1);

    ASSERT_EQ(tunewright("2config_invisible").exitCode, 0);
    const std::string configured = cl::platform::readFile(prefs).value_or("");
    ASSERT_NE(configured.find(kWebRtcOn), std::string::npos) << configured;
    ASSERT_EQ(configured.find(kWebRtcOff), std::string::npos) << configured;

    const std::string url = "http://127.0.0.1:" + std::to_string(web_.port()) + "/page";
    twoLoads(
        [&] {
            std::string mine = configured;
            mine.replace(mine.find(kWebRtcOn), kWebRtcOn.size(), kWebRtcOff);
            ASSERT_TRUE(cl::platform::writeFileAtomic(prefs, mine));
        },
        [&] { ASSERT_TRUE(cl::platform::writeFileAtomic(prefs, configured)); },
        [&] {
            return cl::test::Process(
                {"firefox-esr", "--headless", "--no-remote", "--profile", profile, url},
                world_.dir() + "/firefox.out", world_.dir() + "/firefox.err");
        });

    // Disable: the browser wrote its preferences out its own way meanwhile; the user's own
    // statement is back all the same.
    ASSERT_EQ(tunewright("3unconfig_invisible").exitCode, 0);
    const std::string after = cl::platform::readFile(prefs).value_or("");
    EXPECT_EQ(cl::browsercfg::webRtcStatementOf(after), kWebRtcOff) << after;
    EXPECT_EQ(after.find(kWebRtcOn), std::string::npos) << after;
}

TEST_F(WebRtcE2eTest, ChromiumSendsNoStunFromTheRealAddressWhileProtected) {
    if (!cl::test::insideLoopbackNamespace()) {
        if (!cl::test::onPath("chromium")) GTEST_SKIP() << "chromium is not installed";
        const auto run =
            cl::test::runWithLocalNames("WebRtcE2eTest.Chromium*", {kOriginName}, world_.dir(),
                                        cl::test::realAddressSetup(), 200s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }

    // ---- inside the namespaces ----
    cl::test::clearProxyEnvironment();
    // Chromium takes its proxy from the desktop: GNOME, through GSettings' keyfile backend.
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    const std::string dataDir = world_.home() + "/.config/chromium";
    const std::string prefs = dataDir + "/Default/Preferences";
    fs::create_directories(fs::path(prefs).parent_path());
    const std::string own = R"({"browser":{"has_seen_welcome_page":true}})";
    ASSERT_TRUE(cl::platform::writeFileAtomic(prefs, own));

    ASSERT_TRUE(web_.running());
    cl::test::RelayChain chain(world_.dir());
    ASSERT_TRUE(chain.running());
    cl::core::RegDwordValue(settings::kLocalPort).Set(static_cast<unsigned>(chain.relayPort()));
    auto chromium = [&](const std::string& url) {
        return cl::test::Process(cl::test::headlessChromium(dataDir, url),
                                 world_.dir() + "/chromium.out", world_.dir() + "/chromium.err");
    };

    {
        SCOPED_TRACE("enabled while Chromium runs");
        auto running = chromium("about:blank");
        ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(dataDir + "/SingletonLock"); }, 40s));
        ASSERT_EQ(tunewright("2config_invisible").exitCode, 0);
        EXPECT_EQ(cl::platform::readFile(prefs), own);
        EXPECT_EQ(cl::browsercfg::webRtcExposed(), std::vector<std::string>{"Chromium"});
        running.stop(5s);
    }

    ASSERT_EQ(tunewright("2config_invisible").exitCode, 0);
    EXPECT_TRUE(cl::browsercfg::webRtcExposed().empty());
    const std::string configured = cl::platform::readFile(prefs).value_or("");
    ASSERT_EQ(cl::browsercfg::webRtcPolicyOf(configured), "\"disable_non_proxied_udp\"")
        << configured;

    const std::string url =
        "http://" + std::string(kOriginName) + ":" + std::to_string(web_.port()) + "/page";
    twoLoads([&] { ASSERT_TRUE(cl::platform::writeFileAtomic(prefs, own)); },
             [&] { ASSERT_TRUE(cl::platform::writeFileAtomic(prefs, configured)); },
             [&] { return chromium(url); });

    // Disable: the browser rewrote its Preferences meanwhile; the policy it had from
    // Tunewright is gone again, as the user had no policy of their own.
    ASSERT_EQ(tunewright("3unconfig_invisible").exitCode, 0);
    const std::string after = cl::platform::readFile(prefs).value_or("");
    EXPECT_EQ(cl::browsercfg::webRtcPolicyOf(after), "") << after;
    EXPECT_NE(after.find("\"has_seen_welcome_page\":true"), std::string::npos) << after;
}

}  // namespace
