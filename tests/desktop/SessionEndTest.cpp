// The end of a session while the desktop program or `protect` protects. The desktop program:
// the display goes away (Xvfb killed; the toolkit then ends the program itself), the
// application is told to quit without the shutdown (the session manager's last word), or the
// session manager asks it to save (its first word at a logout). `protect`: SIGTERM or SIGHUP.
// Every way, the connection, the desktop's settings and Firefox's prefs.js are direct again
// when the program has gone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/inet/ConnectionOptions.h"
#include "tests/support/DummyProcess.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace st = cl::core::settings;
using namespace std::chrono_literals;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;

using cl::test::eventually;

std::string read(const std::string& path) {
    return cl::platform::readFile(path).value_or("");
}

// An X server of the test's own, on the first display number free.
struct Xvfb {
    explicit Xvfb(const std::string& dir) {
        for (int n = 180 + ::getpid() % 200; n < 1000 && !proc.started(); ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists(socket)) continue;
            cl::test::Process p(
                {"Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-screen", "0", "800x600x24"},
                "", dir + "/xvfb.err");
            const bool up =
                eventually([&] { return fs::exists(socket) || p.wait(0ms).has_value(); }, 10s);
            if (up && fs::exists(socket) && !p.wait(0ms).has_value()) {
                proc = std::move(p);
                display = ":" + std::to_string(n);
            }
        }
    }
    cl::test::Process proc;
    std::string display;
};

// A protected session's world: the real Tunewright where the programs start it, Firefox ticked
// with a profile of its own, the relay's port and an upstream nothing serves.
class SessionEndTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cl::core::ensureInstalled());
        RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(cl::test::freePort()));
        const std::string tunewright = RegStringValue(st::kAppPath).Get() + "Tunewright.exe";
        ASSERT_TRUE(
            cl::platform::writeFileAtomic(tunewright, read(cl::test::programPath("tunewright"))));
        fs::permissions(tunewright, fs::perms(0755));
        cl::test::scopeProcessesToThisTest();
        RegDwordValue(st::kMozilla).Set(1);
        RegDwordValue(st::kRememberMozilla).Set(0);
        const std::string profile = world_.home() + "/.mozilla/firefox/s.default";
        fs::create_directories(profile);
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            world_.home() + "/.mozilla/firefox/profiles.ini",
            "[Profile0]\nName=default\nIsRelative=1\nPath=s.default\nDefault=1\n\n"
            "[General]\nStartWithLastProfile=1\nVersion=2\n"));
        prefs = profile + "/prefs.js";
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            prefs, "// Mozilla User Preferences\n\nuser_pref(\"browser.startup.page\", 0);\n"));
        localPort = cl::test::freePort();
        RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(localPort));
        upstream = "127.0.0.1:" + std::to_string(cl::test::freePort());
    }
    bool firefoxOnRelay() const {
        return read(prefs).find("\"network.proxy.http_port\", " + std::to_string(localPort)) !=
               std::string::npos;
    }
    // Neither the relay's port nor WebRTC's statement is left in the profile.
    bool firefoxDirect() const {
        const std::string text = read(prefs);
        return text.find("network.proxy.http_port") == std::string::npos &&
               text.find("proxy_only_if_behind_proxy") == std::string::npos;
    }

    std::string prefs, upstream;
    int localPort = 0;
};

TEST_F(SessionEndTest, TheSessionsEndPutsEverythingBack) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    auto gnomeMode = [] {
        const auto r = cl::test::run({"gsettings", "get", "org.gnome.system.proxy", "mode"});
        return r.exitCode == 0 ? r.out : std::string();
    };
    const bool gnome = !gnomeMode().empty();

    enum class End { DisplayGone, QuitWithoutShutdown, SaveRequested };
    for (const End end : {End::DisplayGone, End::QuitWithoutShutdown, End::SaveRequested}) {
        SCOPED_TRACE(end == End::DisplayGone           ? "the display goes away"
                     : end == End::QuitWithoutShutdown ? "quit"
                                                       : "the session manager asks to save");
        Xvfb x(world_.dir());
        ASSERT_FALSE(x.display.empty()) << read(world_.dir() + "/xvfb.err");
        ::setenv("DISPLAY", x.display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        const std::string out = world_.dir() + "/d.out", err = world_.dir() + "/d.err";
        fs::remove(out);
        cl::test::Process desktop({cl::test::programPath("cl_test_protected_desktop"), upstream},
                                  out, err);
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ASSERT_TRUE(eventually([&] { return read(out).find("enabled") != std::string::npos; }))
            << read(err);
        ASSERT_TRUE(eventually([&] { return firefoxOnRelay(); })) << read(prefs);
        ASSERT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 3u);
        if (gnome) {
            ASSERT_EQ(gnomeMode(), "'manual'\n");
        }

        const pid_t target = end == End::DisplayGone ? x.proc.pid() : desktop.pid();
        const int signal = end == End::DisplayGone           ? SIGKILL
                           : end == End::QuitWithoutShutdown ? SIGUSR1
                                                             : SIGUSR2;
        ASSERT_EQ(::kill(target, signal), 0);
        // A logout gives a few seconds.
        const auto status = desktop.wait(5s);
        ASSERT_TRUE(status.has_value()) << read(err);
        EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 1u);
        const std::string text = read(prefs);
        EXPECT_EQ(text.find("network.proxy.http_port"), std::string::npos) << text << read(err);
        EXPECT_EQ(text.find("proxy_only_if_behind_proxy"), std::string::npos) << text;
        if (gnome) {
            EXPECT_EQ(gnomeMode(), "'none'\n");
        }
        EXPECT_FALSE(cl::test::waitForPort(localPort, 0ms));
    }
}

// protect at a logout: logind's SIGTERM, or SIGHUP as its terminal goes. The session's
// processes are ended soon after, so the browsers must be back by the time protect has gone,
// not later, by a Tunewright left working.
TEST_F(SessionEndTest, ProtectPutsTheBrowsersBackBeforeItExits) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        const std::string out = world_.dir() + "/p.out", err = world_.dir() + "/p.err";
        fs::remove(out);
        cl::test::Process protect({cl::test::programPath("cloakline-cli"), "protect", upstream},
                                  out, err);
        ASSERT_TRUE(eventually([&] { return read(out).find("enabled") != std::string::npos; }))
            << read(err);
        ASSERT_TRUE(eventually([&] { return firefoxOnRelay(); })) << read(prefs);

        ASSERT_EQ(::kill(protect.pid(), signal), 0);
        const auto status = protect.wait(10s);
        ASSERT_TRUE(status.has_value()) << read(err);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << read(err);
        EXPECT_TRUE(firefoxDirect()) << read(prefs);
        EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 1u);
        EXPECT_NE(read(out).find("disabled: browsers use a direct connection"), std::string::npos)
            << read(out);
        EXPECT_FALSE(cl::test::waitForPort(localPort, 0ms));
    }
}

}  // namespace
