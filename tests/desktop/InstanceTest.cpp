// The single instance with two real cloakline processes on the offscreen platform: the second
// start finds the first by its window title, asks it forward and ends; SIGTERM ends the first
// through the ordered shutdown.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "desktop/MainWindow.h"  // kMainTitle
#include "platform/base/AtomicFile.h"
#include "platform/inet/ConnectionOptions.h"
#include "platform/instance/WindowFinder.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace st = cl::core::settings;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;

template <class F>
bool waitFor(F f, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
bool contains(const std::string& path, const std::string& text) {
    return read(path).find(text) != std::string::npos;
}

class InstanceTest : public cl::test::PrefixTest {
  protected:
    // An installed prefix whose Tunewright notes its words, on the offscreen platform, with
    // the maker's server on a closed loopback port.
    void prepare() {
        ASSERT_TRUE(cl::core::ensureInstalled());
        RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(cl::test::freePort()));
        words_ = world_.dir() + "/words";
        ::setenv("CL_TEST_OUT", words_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string tw = RegStringValue(st::kAppPath).Get() + "Tunewright.exe";
        ASSERT_TRUE(
            cl::platform::writeFileAtomic(tw, "#!/bin/sh\necho \"$1\" >> \"$CL_TEST_OUT\"\n"));
        fs::permissions(tw, fs::perms(0755));
    }
    std::string words_;
};

TEST_F(InstanceTest, SecondStartShowsTheFirstAndEnds) {
    ASSERT_TRUE(cl::core::ensureInstalled());
    RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(cl::test::freePort()));
    const std::string words = world_.dir() + "/words";
    ::setenv("CL_TEST_OUT", words.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string tw = RegStringValue(st::kAppPath).Get() + "Tunewright.exe";
    ASSERT_TRUE(cl::platform::writeFileAtomic(tw, "#!/bin/sh\necho \"$1\" >> \"$CL_TEST_OUT\"\n"));
    fs::permissions(tw, fs::perms(0755));

    const std::string program = cl::test::programPath("cloakline");
    cl::test::Process first({program}, "", world_.dir() + "/first.err");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitFor([] { return cl::platform::findWindow(cl::desktop::kMainTitle); }));

    const auto second = cl::test::run({program}, "", std::chrono::seconds(60));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_FALSE(first.wait(std::chrono::milliseconds(0)).has_value());  // still running
    EXPECT_TRUE(cl::platform::findWindow(cl::desktop::kMainTitle));

    ::kill(first.pid(), SIGTERM);
    const auto status = first.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(waitFor([&] { return lastLine(words) == "6IE_unconfig"; }));
    EXPECT_FALSE(cl::platform::findWindow(cl::desktop::kMainTitle));
}

// Two desktop programs started at the same moment: one stays, the other shows it and ends.
TEST_F(InstanceTest, SimultaneousStartsLeaveOneProgram) {
    prepare();
    const std::string program = cl::test::programPath("cloakline");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        cl::test::Process a({program}), b({program});
        ASSERT_TRUE(a.started() && b.started());
        // One of them ends by itself once it has shown the other.
        std::optional<int> endedA, endedB;
        ASSERT_TRUE(waitFor(
            [&] {
                endedA = a.wait(std::chrono::milliseconds(0));
                endedB = b.wait(std::chrono::milliseconds(0));
                return endedA.has_value() || endedB.has_value();
            },
            std::chrono::seconds(60)));
        ASSERT_NE(endedA.has_value(), endedB.has_value()) << "both ended";
        const int status = endedA ? *endedA : *endedB;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        cl::test::Process& stays = endedA ? b : a;
        EXPECT_FALSE(stays.wait(std::chrono::milliseconds(0)).has_value());
        ASSERT_TRUE(waitFor([] { return cl::platform::findWindow(cl::desktop::kMainTitle); }));
        ::kill(stays.pid(), SIGTERM);
        EXPECT_TRUE(stays.wait(std::chrono::seconds(30)).has_value());
    }
}

// One owner of protection: the desktop program started beside a running `protect` says so and
// changes nothing; `protect` started beside the desktop program does the same.
TEST_F(InstanceTest, OneOwnerOfProtectionAcrossTheDesktopAndProtect) {
    prepare();
    const int localPort = cl::test::freePort();
    RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(localPort));
    const std::string upstream = "127.0.0.1:" + std::to_string(cl::test::freePort());
    const std::string cli = cl::test::programPath("cloakline-cli");
    const std::string relay = "127.0.0.1:" + std::to_string(localPort);
    {
        cl::test::Process protect({cli, "protect", upstream}, world_.dir() + "/p.out",
                                  world_.dir() + "/p.err");
        ASSERT_TRUE(waitFor([&] { return contains(world_.dir() + "/p.out", "enabled"); }));
        cl::test::Process desktop({cl::test::programPath("cloakline")}, "",
                                  world_.dir() + "/d.err");
        ASSERT_TRUE(waitFor([&] {
            return contains(world_.dir() + "/d.err", "Protection is run by cloakline-cli protect");
        })) << read(world_.dir() + "/d.err");
        // Whatever becomes of it now, protection stays as protect made it.
        desktop.stop();
        EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 1u);
        EXPECT_EQ(cl::platform::inet::currentConnectionOptions().proxyServer.value_or(""), relay);
        EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 3u);
        EXPECT_TRUE(cl::test::waitForPort(localPort));
        EXPECT_FALSE(protect.wait(std::chrono::milliseconds(0)).has_value());
        ::kill(protect.pid(), SIGTERM);
        ASSERT_TRUE(protect.wait(std::chrono::seconds(30)).has_value());
    }
    cl::test::Process desktop({cl::test::programPath("cloakline")});
    ASSERT_TRUE(waitFor([] { return cl::platform::findWindow(cl::desktop::kMainTitle); }));
    const auto refused = cl::test::run({cli, "protect", upstream});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Protection is run by cloakline (process " +
                               std::to_string(desktop.pid()) + ")"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(1), 1u);
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_TRUE(desktop.wait(std::chrono::seconds(30)).has_value());
}

// kill -9 of a protecting program leaves the connection, UseProxy and the browsers on a port
// nothing serves; the next start puts them back.
TEST_F(InstanceTest, TheNextStartRepairsWhatAKilledProgramLeftOnItsRelay) {
    prepare();
    const int localPort = cl::test::freePort();
    RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(localPort));
    const std::string upstream = "127.0.0.1:" + std::to_string(cl::test::freePort());
    cl::test::Process protect({cl::test::programPath("cloakline-cli"), "protect", upstream},
                              world_.dir() + "/p.out");
    ASSERT_TRUE(waitFor([&] { return contains(world_.dir() + "/p.out", "enabled"); }));
    ASSERT_EQ(::kill(protect.pid(), SIGKILL), 0);
    ASSERT_TRUE(protect.wait(std::chrono::seconds(10)).has_value());
    ASSERT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 3u);
    ASSERT_EQ(RegDwordValue(st::kUseProxy).Get(), 1u);
    std::filesystem::remove(words_);

    cl::test::Process desktop({cl::test::programPath("cloakline")});
    EXPECT_TRUE(waitFor([] {
        return cl::platform::inet::currentConnectionOptions().flags.value_or(0) == 1u &&
               RegDwordValue(st::kUseProxy).Get() == 0u;
    }));
    EXPECT_TRUE(waitFor([&] { return contains(words_, "3unconfig_invisible"); }));
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_TRUE(desktop.wait(std::chrono::seconds(30)).has_value());
}

}  // namespace
