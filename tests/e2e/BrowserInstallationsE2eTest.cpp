// End to end with the real Chromium and Firefox on profiles laid out where their Flatpak and
// Snap packages keep them (a Chromium at each) (the file formats are the same), in a session whose
// desktop Chromium does not know (no XDG_CURRENT_DESKTOP: an openbox, XFCE or tiling session), so
// Chromium does not follow the desktop's proxy settings.
//
// While both browsers run, each holding its profile's own lock: protection goes on and leaves
// both profiles unedited, names both for the leak line, closes neither (Firefox is
// ticked, with the automatic policy, but runs on a profile no pass edits), and the cleaner
// skips both. With both closed, protection goes on again: Chromium gets the relay in its own
// settings and its page reaches the origin through the relay; Firefox's profile gets WebRTC
// through the proxy only. The unconfigure word gives the user's own files back.
//
// The browsers make requests of their own, so the scene runs in private network, mount and
// process namespaces that hold only loopback (tests/support/LoopbackNamespace.h).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browsercfg/ChromiumPrefs.h"
#include "browsercfg/PrefsEdit.h"
#include "browsercfg/WebRtcExposure.h"
#include "cleaner/BrowserProfiles.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/browsers/Installations.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/OriginServer.h"
#include "tests/support/Process.h"
#include "tests/support/RelayChain.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace settings = cl::core::settings;
namespace browsers = cl::platform::browsers;
using namespace std::chrono_literals;

constexpr const char* kOriginName = "origin.test";  // Chromium never proxies loopback names
const std::string kWebRtcOn =
    "user_pref(\"media.peerconnection.ice.proxy_only_if_behind_proxy\", true);";

using cl::test::eventually;

std::string bytes(const std::string& path) {
    return cl::platform::readFile(path).value_or("<missing>");
}

bool alive(const cl::test::Process& p) {
    return ::kill(p.pid(), 0) == 0;
}

class BrowserInstallationsE2eTest : public cl::test::PrefixTest {
  protected:
    static cl::test::RunResult tunewright(const std::string& word) {
        return cl::test::run({cl::test::programPath("tunewright"), word}, "", 30s);
    }
    cl::test::Process chromium(const std::string& dataDir, const std::string& url) {
        return cl::test::Process(cl::test::headlessChromium(dataDir, url),
                                 world_.dir() + "/chromium.out", world_.dir() + "/chromium.err");
    }
    cl::test::Process firefox(const std::string& profile) {
        return cl::test::Process(
            {"firefox-esr", "--headless", "--no-remote", "--profile", profile, "about:blank"},
            world_.dir() + "/firefox.out", world_.dir() + "/firefox.err");
    }
    // The cleaner's word on each profile: running or not, by browser and profile name.
    static std::vector<std::string> runningProfiles() {
        std::vector<std::string> out;
        for (const auto& p : cl::cleaner::findBrowserProfiles())
            if (cl::cleaner::browserRunning(p)) out.push_back(p.browser + " " + p.name);
        return out;
    }
};

TEST_F(BrowserInstallationsE2eTest, SnapFirefoxAndFlatpakChromiumWithoutAKnownDesktop) {
    if (!cl::test::insideLoopbackNamespace()) {
        if (!cl::test::onPath("chromium") || !cl::test::onPath("firefox-esr"))
            GTEST_SKIP() << "chromium or firefox-esr is not installed";
        const auto run = cl::test::runWithLocalNames("BrowserInstallationsE2eTest.*", {kOriginName},
                                                     world_.dir(), "", 280s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }

    // ---- inside the namespaces ----
    cl::test::clearProxyEnvironment();
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::setenv("MOZ_REMOTE_SETTINGS_DEVTOOLS", "1", 1);
    const std::string dataDir = world_.home() + "/.var/app/org.chromium.Chromium/config/chromium";
    const std::string chromePrefs = dataDir + "/Default/Preferences";
    fs::create_directories(dataDir + "/Default");
    const std::string ownChrome = R"({"browser":{"has_seen_welcome_page":true}})";
    ASSERT_TRUE(cl::platform::writeFileAtomic(chromePrefs, ownChrome));

    // A Snap Chromium beside it, whose lock is judged by the process it names.
    const std::string snapData = world_.home() + "/snap/chromium/common/chromium";
    fs::create_directories(snapData + "/Default");
    ASSERT_TRUE(cl::platform::writeFileAtomic(snapData + "/Default/Preferences", ownChrome));

    const std::string snap = world_.home() + "/snap/firefox/common/.mozilla/firefox";
    const std::string quiet =
        cl::platform::readFile(std::string(CL_SOURCE_DIR) + "/tests/e2e/firefox-user.js")
            .value_or("");
    ASSERT_FALSE(quiet.empty());
    // n.new was never started: it has no prefs.js.
    for (const char* folder : {"d.default", "w.work", "n.new"}) {
        fs::create_directories(snap + "/" + folder);
        if (std::string(folder) != "n.new") {
            ASSERT_TRUE(cl::platform::writeFileAtomic(snap + "/" + folder + "/prefs.js",
                                                      "// Mozilla User Preferences\n\n"));
        }
        ASSERT_TRUE(cl::platform::writeFileAtomic(snap + "/" + folder + "/user.js", quiet));
    }
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        snap + "/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=d.default\nDefault=1\n\n"
        "[Profile1]\nName=work\nIsRelative=1\nPath=w.work\n\n"
        "[Profile2]\nName=new\nIsRelative=1\nPath=n.new\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n"));
    const std::string fresh = snap + "/n.new/prefs.js";
    const std::string work = snap + "/w.work/prefs.js";
    const std::string snapDefault = snap + "/d.default/prefs.js";

    cl::test::RelayChain chain(world_.dir());
    ASSERT_TRUE(chain.running());
    cl::core::RegDwordValue(settings::kLocalPort).Set(static_cast<unsigned>(chain.relayPort()));
    cl::core::RegDwordValue(settings::kMozilla).Set(1);
    cl::core::RegDwordValue(settings::kRememberMozilla).Set(1);  // close without asking

    {
        SCOPED_TRACE("enabled while both browsers run");
        auto chrome = chromium(dataDir, "about:blank");
        auto snapChrome = chromium(snapData, "about:blank");
        auto fox = firefox(snap + "/w.work");
        ASSERT_TRUE(eventually([&] { return browsers::chromiumDataDirHeld(dataDir); }, 40s));
        const auto snapChromium = browsers::installationAt(snapData);
        ASSERT_TRUE(eventually([&] { return browsers::browserRunsOn(snapChromium, snapData); }));
        ASSERT_TRUE(
            eventually([&] { return browsers::mozillaProfileHeld(snap + "/w.work"); }, 60s));
        EXPECT_EQ(runningProfiles(),
                  (std::vector<std::string>{"Chromium (Snap) Default", "Chromium (Flatpak) Default",
                                            "Firefox (Snap) work"}));

        ASSERT_EQ(tunewright("2config_invisible").exitCode, 0);
        EXPECT_TRUE(alive(chrome));
        EXPECT_TRUE(alive(snapChrome));
        EXPECT_TRUE(alive(fox));
        EXPECT_EQ(bytes(snapData + "/Default/Preferences").find("disable_non_proxied_udp"),
                  std::string::npos);
        // Not edited (the browsers write their own files meanwhile, from their memory).
        EXPECT_EQ(bytes(work).find("media.peerconnection"), std::string::npos) << bytes(work);
        EXPECT_EQ(cl::browsercfg::webRtcPolicyOf(bytes(chromePrefs)), "");
        EXPECT_EQ(cl::browsercfg::proxyMemberOf(bytes(chromePrefs)), "");
        EXPECT_EQ(cl::browsercfg::webRtcExposed(),
                  (std::vector<std::string>{"Chromium (Snap)", "Chromium (Flatpak)",
                                            "Firefox (Snap) \"work\""}));
        EXPECT_EQ(cl::browsercfg::proxyDirect(),
                  (std::vector<std::string>{"Chromium (Snap)", "Chromium (Flatpak)"}));
        // The profile the pass edits was closed: proxy lines and WebRTC.
        const std::string edited = bytes(snapDefault);
        EXPECT_NE(edited.find("network.proxy.type\", 1"), std::string::npos) << edited;
        EXPECT_NE(edited.find(kWebRtcOn), std::string::npos) << edited;
        chrome.stop(5s);
        snapChrome.stop(5s);
        fox.stop(5s);
    }

    ASSERT_EQ(tunewright("3unconfig_invisible").exitCode, 0);
    ASSERT_EQ(tunewright("2config_invisible").exitCode, 0);
    EXPECT_TRUE(cl::browsercfg::webRtcExposed().empty());
    EXPECT_TRUE(cl::browsercfg::proxyDirect().empty());
    EXPECT_EQ(cl::browsercfg::webRtcPolicyOf(bytes(snapData + "/Default/Preferences")),
              "\"disable_non_proxied_udp\"");
    EXPECT_NE(bytes(work).find(kWebRtcOn), std::string::npos) << bytes(work);
    const std::string configured = bytes(chromePrefs);
    EXPECT_EQ(cl::browsercfg::proxyMemberOf(configured),
              R"({"mode":"fixed_servers","server":"127.0.0.1:)" +
                  std::to_string(chain.relayPort()) + "\"}")
        << configured;

    {
        SCOPED_TRACE("Chromium closed while protection went on");
        cl::test::OriginServer web;
        web.setPage("<html><body>origin</body></html>");
        const std::string host = std::string(kOriginName) + ":" + std::to_string(web.port());
        auto chrome = chromium(dataDir, "http://" + host + "/page");
        EXPECT_TRUE(eventually(
            [&] {
                const std::string h = web.lastHead();
                return h.find("Host: " + host) != std::string::npos &&
                       h.find("tinyproxy") != std::string::npos;
            },
            40s))
            << "origin saw: " << web.lastHead();
        chrome.stop(5s);
    }

    {
        SCOPED_TRACE("Firefox on the profile that had no prefs.js");
        EXPECT_EQ(bytes(fresh), kWebRtcOn + "\r\n");
        auto fox = firefox(snap + "/n.new");
        // The browser writes its preferences out its own way soon after its start, and keeps
        // the statement it read.
        EXPECT_TRUE(eventually(
            [&] { return bytes(fresh).find("Mozilla User Preferences") != std::string::npos; },
            60s))
            << bytes(fresh);
        EXPECT_NE(bytes(fresh).find(kWebRtcOn), std::string::npos) << bytes(fresh);
        fox.stop(5s);
    }

    // Off again: the browsers rewrote their files meanwhile; the user's own state is back.
    ASSERT_EQ(tunewright("3unconfig_invisible").exitCode, 0);
    const std::string after = bytes(chromePrefs);
    EXPECT_EQ(cl::browsercfg::proxyMemberOf(after), "") << after;
    EXPECT_EQ(cl::browsercfg::webRtcPolicyOf(after), "") << after;
    EXPECT_NE(after.find("\"has_seen_welcome_page\":true"), std::string::npos) << after;
    EXPECT_EQ(bytes(work).find(kWebRtcOn), std::string::npos) << bytes(work);
    EXPECT_EQ(bytes(snapDefault).find("network.proxy.type\", 1"), std::string::npos);
    // The browser's own file stays, without the statement.
    EXPECT_EQ(bytes(fresh).find("proxy_only_if_behind_proxy"), std::string::npos) << bytes(fresh);
    EXPECT_NE(bytes(fresh).find("Mozilla User Preferences"), std::string::npos);
}

}  // namespace
