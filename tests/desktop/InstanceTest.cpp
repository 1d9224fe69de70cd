// The single instance with two real cloakline processes on the offscreen platform: the second
// start finds the first by its window title, asks it forward and ends; SIGTERM ends the first
// through the ordered shutdown.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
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
#include "tests/support/DummyProcess.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace st = cl::core::settings;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;

// Calls f, then sleeps 50 ms and calls it again, until f returns true or the bound (30 s by
// default) has passed. A false result therefore means f was still false at its last call after the
// deadline.
template <class F>
bool waitFor(F f, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Returns the last line that getline reads. A trailing newline adds no empty line, so a file
// holding "a\nb\n" gives "b". A missing or empty file gives "".
std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

// Reads the whole file into a string. A file that cannot be opened yields "", because the stream
// iterator starts at its end.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Rereads the file on every call, so it can sit inside waitFor and see text that a running process
// appends later.
bool contains(const std::string& path, const std::string& text) {
    return read(path).find(text) != std::string::npos;
}

// Each test runs in the temporary prefix from PrefixTest, whose world_ supplies the scratch
// directory and the home directory.
class InstanceTest : public cl::test::PrefixTest {
  protected:
    // An installed prefix whose Tunewright notes its words, on the offscreen platform, with
    // the maker's server on a closed loopback port.
    void prepare() {
        // Later registry reads such as kAppPath rely on the installed values this step writes.
        ASSERT_TRUE(cl::core::ensureInstalled());
        // The server host gets a fresh port from freePort. Requests the program sends to that
        // server reach nothing.
        RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(cl::test::freePort()));
        words_ = world_.dir() + "/words";
        ::setenv("CL_TEST_OUT", words_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Replaces Tunewright.exe in the app path with a shell stub. The stub appends its first
        // argument to the file named by CL_TEST_OUT, so the tests can read back each call's
        // argument in order.
        const std::string tw = RegStringValue(st::kAppPath).Get() + "Tunewright.exe";
        ASSERT_TRUE(
            cl::platform::writeFileAtomic(tw, "#!/bin/sh\necho \"$1\" >> \"$CL_TEST_OUT\"\n"));
        // The stub is started as a program through its shebang, so it needs execute permission.
        fs::permissions(tw, fs::perms(0755));
    }
    // Path of the file the stub appends to; prepare() sets it, and it is empty until then.
    std::string words_;
};

// Does the same setup as prepare(), but keeps the words path in a local variable.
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
    // The first process writes its stderr to first.err. Waiting for the main window title makes
    // sure it is fully up before the second start.
    cl::test::Process first({program}, "", world_.dir() + "/first.err");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitFor([] { return cl::platform::findWindow(cl::desktop::kMainTitle); }));

    // The second start must end by itself with exit code 0 within 60 s. A wait with a zero bound
    // then confirms the first is still running.
    const auto second = cl::test::run({program}, "", std::chrono::seconds(60));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_FALSE(first.wait(std::chrono::milliseconds(0)).has_value());  // still running
    EXPECT_TRUE(cl::platform::findWindow(cl::desktop::kMainTitle));

    ::kill(first.pid(), SIGTERM);
    // first.wait returns the raw wait status, so WIFEXITED and WEXITSTATUS decode a clean exit
    // with code 0 after SIGTERM.
    const auto status = first.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // The stub's most recent argument must be exactly this string. It is polled because the stub's
    // write may show up after the process has been reaped.
    EXPECT_TRUE(waitFor([&] { return lastLine(words) == "6IE_unconfig"; }));
    EXPECT_FALSE(cl::platform::findWindow(cl::desktop::kMainTitle));
}

// Two desktop programs started at the same moment: one stays, the other shows it and ends.
TEST_F(InstanceTest, SimultaneousStartsLeaveOneProgram) {
    prepare();
    const std::string program = cl::test::programPath("cloakline");
    // Repeats the race three times; SCOPED_TRACE labels any failure with its round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        cl::test::Process a({program}), b({program});
        ASSERT_TRUE(a.started() && b.started());
        // One of them ends by itself once it has shown the other.
        std::optional<int> endedA, endedB;
        // Polls both processes with zero-length waits until at least one has ended, giving up
        // after 60 s.
        ASSERT_TRUE(waitFor(
            [&] {
                endedA = a.wait(std::chrono::milliseconds(0));
                endedB = b.wait(std::chrono::milliseconds(0));
                return endedA.has_value() || endedB.has_value();
            },
            std::chrono::seconds(60)));
        // Exactly one may have ended. If both are seen ended in the same poll, this fails with
        // "both ended".
        ASSERT_NE(endedA.has_value(), endedB.has_value()) << "both ended";
        const int status = endedA ? *endedA : *endedB;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The survivor is the process that has not ended. It must still be running and own the
        // main window before SIGTERM ends it.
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
    // The relay port goes into kLocalPort so the expected relay address can be built before
    // protect starts. The upstream is another free port.
    const int localPort = cl::test::freePort();
    RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(localPort));
    const std::string upstream = "127.0.0.1:" + std::to_string(cl::test::freePort());
    const std::string cli = cl::test::programPath("cloakline-cli");
    const std::string relay = "127.0.0.1:" + std::to_string(localPort);
    {
        // protect writes stdout to p.out. Its "enabled" line marks protection as set up before the
        // desktop program starts beside it.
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
        // After the desktop program is stopped, UseProxy, the proxy server and its flags must
        // still hold the values protect set, and the relay port must still answer.
        EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 1u);
        EXPECT_EQ(cl::platform::inet::currentConnectionOptions().proxyServer.value_or(""), relay);
        EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 3u);
        EXPECT_TRUE(cl::test::waitForPort(localPort));
        EXPECT_FALSE(protect.wait(std::chrono::milliseconds(0)).has_value());
        ::kill(protect.pid(), SIGTERM);
        // The inner block ends here, so both processes of the first half have been reaped before
        // the roles are reversed.
        ASSERT_TRUE(protect.wait(std::chrono::seconds(30)).has_value());
    }
    cl::test::Process desktop({cl::test::programPath("cloakline")});
    ASSERT_TRUE(waitFor([] { return cl::platform::findWindow(cl::desktop::kMainTitle); }));
    // With the desktop program as owner, protect must exit with 1, and its stderr must name the
    // desktop's process id.
    const auto refused = cl::test::run({cli, "protect", upstream});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Protection is run by cloakline (process " +
                               std::to_string(desktop.pid()) + ")"),
              std::string::npos)
        << refused.err;
    // value_or(1) lets this pass when the flags are absent or equal 1. The refused protect must
    // not have left the value 3 seen while protect ran.
    EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(1), 1u);
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_TRUE(desktop.wait(std::chrono::seconds(30)).has_value());
}

// What a protecting program leaves when it is killed: the connection, UseProxy, GNOME's
// settings and Firefox's prefs.js on a relay port nothing serves. Whatever program of ours runs
// next puts back all of it, the same way, before it does anything else. CL_REPAIR_CYCLES sets how
// many kill -9 cycles each program gets (the hostile run uses 20).
TEST_F(InstanceTest, AnyProgramRepairsWhatAKilledProtectLeftOnItsRelay) {
    prepare();
    // The real Tunewright points Firefox at the relay; its running check sees only this test's
    // processes.
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        RegStringValue(st::kAppPath).Get() + "Tunewright.exe",
        cl::platform::readFile(cl::test::programPath("tunewright")).value_or("")));
    // The real tunewright binary is copied over the stub and made executable again, so Firefox's
    // prefs.js really changes.
    fs::permissions(RegStringValue(st::kAppPath).Get() + "Tunewright.exe", fs::perms(0755));
    cl::test::scopeProcessesToThisTest();
    RegDwordValue(st::kMozilla).Set(1);
    RegDwordValue(st::kRememberMozilla).Set(0);  // ask: nothing runs, so nothing is asked
    // Builds a minimal Firefox profile under the test's home: profiles.ini marks the relative
    // r.default as the default, and prefs.js starts with one unrelated pref.
    const std::string profile = world_.home() + "/.mozilla/firefox/r.default";
    fs::create_directories(profile);
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        world_.home() + "/.mozilla/firefox/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=r.default\nDefault=1\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n"));
    const std::string prefs = profile + "/prefs.js";
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        prefs, "// Mozilla User Preferences\n\nuser_pref(\"browser.startup.page\", 0);\n"));
    const int localPort = cl::test::freePort();
    RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(localPort));
    const std::string relay = "127.0.0.1:" + std::to_string(localPort);
    const std::string upstream = "127.0.0.1:" + std::to_string(cl::test::freePort());
    const std::string cli = cl::test::programPath("cloakline-cli");
    // Returns gsettings' stdout for the proxy mode, or "" when gsettings fails. An empty first
    // result turns all GNOME checks off.
    auto gnomeMode = [] {
        const auto r = cl::test::run({"gsettings", "get", "org.gnome.system.proxy", "mode"});
        return r.exitCode == 0 ? r.out : std::string();
    };
    const bool gnome = !gnomeMode().empty();
    // Firefox counts as on the relay only when prefs.js holds both the relay's http_port and
    // proxy_only_if_behind_proxy set to true.
    auto firefoxOnRelay = [&] {
        const std::string text = read(prefs);
        return text.find("\"network.proxy.http_port\", " + std::to_string(localPort)) !=
                   std::string::npos &&
               text.find("proxy_only_if_behind_proxy\", true") != std::string::npos;
    };

    const char* env = std::getenv("CL_REPAIR_CYCLES");
    // atoi yields 0 for text that is not a number, and max raises that to 1. So an unset variable
    // gives 2 cycles, "20" gives 20 and "x" gives 1.
    const int cycles = env ? std::max(1, std::atoi(env)) : 2;
    struct Row {
        const char* name;
        std::vector<std::string> argv;  // the program that runs next
    };
    // Each of the three rows gets its own set of cycles, so the default run kills protect six
    // times.
    const Row rows[] = {
        {"an ordinary command", {cli, "reg", "query", "HKCU\\Software\\Cloakline"}},
        {"the login-time repair", {cli, "repair", "--quiet"}},
        {"the desktop program", {cl::test::programPath("cloakline")}},
    };
    for (const Row& row : rows) {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            SCOPED_TRACE(std::string(row.name) + ", cycle " + std::to_string(cycle));
            const std::string out = world_.dir() + "/p.out";
            // Removing p.out ensures the "enabled" match comes from this cycle's protect, not the
            // previous one.
            fs::remove(out);
            {
                cl::test::Process protect({cli, "protect", upstream}, out);
                ASSERT_TRUE(waitFor([&] { return contains(out, "enabled"); }));
                ASSERT_TRUE(waitFor(firefoxOnRelay)) << read(prefs);
                // SIGKILL gives protect no chance to undo its settings. The wait reaps it before
                // the leftover state is checked.
                ASSERT_EQ(::kill(protect.pid(), SIGKILL), 0);
                ASSERT_TRUE(protect.wait(std::chrono::seconds(10)).has_value());
            }
            // Checks the leftovers first: flags, UseProxy, prefs.js and GNOME's manual mode. This
            // way the repair checks below prove a change.
            ASSERT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 3u);
            ASSERT_EQ(RegDwordValue(st::kUseProxy).Get(), 1u);
            ASSERT_TRUE(firefoxOnRelay());
            if (gnome) {
                ASSERT_EQ(gnomeMode(), "'manual'\n");
            }

            std::optional<cl::test::Process> desktop;
            // The command-line rows run to completion and must exit with 0. The desktop row keeps
            // running, so its stderr is polled instead.
            if (row.argv[0] == cli) {
                const auto r = cl::test::run(row.argv);
                EXPECT_EQ(r.exitCode, 0) << r.err;
            } else {
                // The repair says what it put back once it is done, before the window comes.
                fs::remove(world_.dir() + "/d.err");
                desktop.emplace(row.argv, "", world_.dir() + "/d.err");
                ASSERT_TRUE(waitFor([&] {
                    return contains(world_.dir() + "/d.err", "the browsers are taken off " + relay);
                })) << read(world_.dir() + "/d.err");
            }
            // All of it, once the program has run (or has repaired).
            EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 1u);
            EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 0u);
            EXPECT_EQ(RegDwordValue(st::kUseProxyAutomatic).Get(), 0u);
            const std::string text = read(prefs);
            EXPECT_EQ(text.find("network.proxy.http_port"), std::string::npos) << text;
            EXPECT_EQ(text.find("\"network.proxy.type\", 1"), std::string::npos) << text;
            EXPECT_EQ(text.find("proxy_only_if_behind_proxy"), std::string::npos) << text;
            if (gnome) {
                EXPECT_EQ(gnomeMode(), "'none'\n");
            }
            // The desktop program is ended only after its window appears, so it has passed its
            // repair before the next cycle's protect starts.
            if (desktop) {
                ASSERT_TRUE(
                    waitFor([] { return cl::platform::findWindow(cl::desktop::kMainTitle); }));
                ::kill(desktop->pid(), SIGTERM);
                EXPECT_TRUE(desktop->wait(std::chrono::seconds(30)).has_value());
            }
        }
    }
}

}  // namespace
