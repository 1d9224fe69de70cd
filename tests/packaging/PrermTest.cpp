// The package's prerm on removal, run as the package manager would (with the programs' folder,
// the users and the wait pointed at the test's own): a running `protect` ends through its own
// shutdown; one that does not end (stopped) is killed, and the repair run for the user puts
// back what it left. Either way no process of ours is left and the settings are direct.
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

// A copy of a program of this tree in the test's own folder: the script ends every process
// started from its folder, and must never meet another test's.
void copyProgram(const std::string& name, const std::string& to) {
    fs::copy_file(cl::test::programPath(name), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms(0755));
}

class PrermTest : public cl::test::PrefixTest {};

TEST_F(PrermTest, RemovalEndsOurProgramsAndLeavesEverythingDirect) {
    ASSERT_TRUE(cl::core::ensureInstalled());
    const std::string bin = world_.dir() + "/bin";
    fs::create_directories(bin);
    copyProgram("cloakline-cli", bin + "/cloakline-cli");
    copyProgram("tunewright", RegStringValue(st::kAppPath).Get() + "Tunewright.exe");
    cl::test::scopeProcessesToThisTest();
    // The user's prefix where the script looks for it.
    fs::create_directories(world_.home() + "/.local/share");
    fs::create_directory_symlink(world_.prefix(), world_.home() + "/.local/share/cloakline");
    const std::string passwd = world_.dir() + "/passwd";
    ASSERT_TRUE(cl::platform::writeFileAtomic(passwd, "someone:x:" + std::to_string(::getuid()) +
                                                          ":" + std::to_string(::getgid()) +
                                                          "::" + world_.home() + ":/bin/sh\n"));

    RegDwordValue(st::kMozilla).Set(1);
    RegDwordValue(st::kRememberMozilla).Set(0);
    const std::string profile = world_.home() + "/.mozilla/firefox/u.default";
    fs::create_directories(profile);
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        world_.home() + "/.mozilla/firefox/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=u.default\nDefault=1\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n"));
    const std::string prefs = profile + "/prefs.js";
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        prefs, "// Mozilla User Preferences\n\nuser_pref(\"browser.startup.page\", 0);\n"));
    const int localPort = cl::test::freePort();
    RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(localPort));
    const std::string upstream = "127.0.0.1:" + std::to_string(cl::test::freePort());
    auto firefoxOnRelay = [&] {
        return read(prefs).find("\"network.proxy.http_port\", " + std::to_string(localPort)) !=
               std::string::npos;
    };

    const std::string script = std::string(CL_SOURCE_DIR) + "/packaging/cloakline/prerm";
    struct Row {
        const char* name;
        bool answers;  // ends on SIGTERM (else it is stopped and must be killed)
    };
    for (const Row row : {Row{"protect ends by itself", true}, Row{"protect hangs", false}}) {
        SCOPED_TRACE(row.name);
        const std::string out = world_.dir() + "/p.out";
        fs::remove(out);
        cl::test::Process protect({bin + "/cloakline-cli", "protect", upstream}, out);
        ASSERT_TRUE(eventually([&] { return read(out).find("enabled") != std::string::npos; }));
        ASSERT_TRUE(eventually(firefoxOnRelay)) << read(prefs);
        ASSERT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 3u);
        if (!row.answers) {
            ASSERT_EQ(::kill(protect.pid(), SIGSTOP), 0);
        }

        const auto r = cl::test::run(
            {"env", "CLOAKLINE_PACKAGE_BINDIR=" + bin, "CLOAKLINE_PACKAGE_PASSWD=" + passwd,
             "CLOAKLINE_PACKAGE_RUNTIME=" + world_.dir() + "/runtime", "CLOAKLINE_PACKAGE_WAIT=3",
             "sh", script, "remove"},
            "", 60s);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Nothing of ours runs when the script returns.
        const auto status = protect.wait(0ms);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WIFSIGNALED(*status) ? WTERMSIG(*status) : 0, row.answers ? 0 : SIGKILL);
        EXPECT_FALSE(cl::test::waitForPort(localPort, 0ms));
        EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 1u);
        EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 0u);
        // The shutdown's Tunewright may still be at work when the script returns.
        EXPECT_TRUE(eventually([&] {
            const std::string text = read(prefs);
            return text.find("network.proxy.http_port") == std::string::npos &&
                   text.find("proxy_only_if_behind_proxy") == std::string::npos;
        })) << read(prefs);
    }
}

}  // namespace
