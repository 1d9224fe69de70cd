// cloakline-cli protect as a real child: the browsers pointed at the relay and the chosen
// proxy carrying the requests until SIGTERM or SIGINT, which restore the browsers; its usage.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/RunFile.h"
#include "platform/base/UniqueFd.h"
#include "platform/inet/ConnectionOptions.h"
#include "tests/protection/ProtectionFixture.h"
#include "tests/support/Net.h"
#include "tests/support/PortProgram.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceGuard.h"

namespace cl::protection {
namespace {

namespace st = core::settings;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Helpers that read the child's output files in the world's directory, so a test can poll a
// running cloakline-cli without holding pipes to it.
class ProtectCliTest : public test::ProtectionFixture {
  protected:
    // Builds the absolute path of a named output file inside world_.dir().
    std::string out(const std::string& name) const { return world_.dir() + "/" + name; }
    // A file that does not exist yet reads as "", so searches in it simply miss instead of
    // failing.
    std::string read(const std::string& name) const {
        return platform::readFile(out(name)).value_or("");
    }
    // Polls every 10 ms for up to 20 s until the named file contains text. It returns false on
    // timeout, so the caller's ASSERT fails with stderr attached instead of hanging the suite.
    bool waitForText(const std::string& name, const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (read(name).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

// Runs cloakline-cli protect twice as a real child. The first run takes the proxy from ProxyName
// and is stopped by SIGTERM; the second is given an explicit record and is stopped by SIGINT. Each
// run must point the browsers at the relay, carry requests through the chosen proxy, then restore
// everything and exit 0.
TEST_F(ProtectCliTest, EnablesUntilTerminatedThenRestoresTheBrowsers) {
    // A 1 left by an earlier run does not turn the enable into a disable.
    core::RegDwordValue(st::kUseProxy).Set(1);
    // Each case holds the arguments after the program path, the Via name the origin should see,
    // and the signal that ends the child.
    struct Case {
        std::vector<std::string> args;
        const char* via;
        int signal;
    };
    const Case cases[] = {
        {{"protect"}, "first", SIGTERM},  // ProxyName
        {{"protect", recordOf(second_)}, "second", SIGINT},
    };
    // Set before the loop so the first case, which passes no PROXY, picks up the first proxy from
    // ProxyName.
    core::RegStringValue(st::kProxyName).Set(recordOf(first_));
    // Numbers the output files (out1/err1, out2/err2) and is the count waitForWord expects, since
    // each run adds one more of each word: 1 after the first case, 2 after the second.
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.via);
        ++run;
        std::vector<std::string> argv{test::programPath("cloakline-cli")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Separate files per run keep the second run's check for "enabled" from matching the first
        // run's output.
        const std::string so = "out" + std::to_string(run), se = "err" + std::to_string(run);
        test::Process child(argv, out(so), out(se));
        // "enabled" on stdout is the point after which the relay and the settings are checked; if
        // it never comes, stderr is printed.
        ASSERT_TRUE(waitForText(so, "enabled")) << read(se);
        // The child prints the relay's address, built from the port the fixture wrote to
        // LocalPort.
        EXPECT_NE(read(so).find("127.0.0.1:" + std::to_string(localPort_)), std::string::npos);
        EXPECT_EQ(viaThroughRelay(), c.via);
        EXPECT_EQ(core::RegDwordValue(st::kUseProxy).Get(), 1u);
        // Flags 3 means the connection in use points at a proxy; after the child stops they must
        // be back to 1.
        EXPECT_EQ(platform::inet::currentConnectionOptions().flags.value_or(0), 3u);
        EXPECT_TRUE(waitForWord("2config_invisible", run));

        // Only the child itself: the Tunewright it starts on the way out shares its group.
        ASSERT_EQ(::kill(child.pid(), c.signal), 0);
        // An empty result means the child did not exit within 20 s, which fails the assert.
        const auto status = child.wait(20s);
        ASSERT_TRUE(status);
        // Streams the raw wait status on failure, so a death by signal can be told apart from a
        // nonzero exit.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        // The relay's listening socket must be gone once the child has exited.
        EXPECT_FALSE(accepts(localPort_));
        EXPECT_EQ(core::RegDwordValue(st::kUseProxy).Get(), 0u);
        EXPECT_EQ(platform::inet::currentConnectionOptions().flags.value_or(0), 1u);
        EXPECT_TRUE(waitForWord("3unconfig_invisible", run));
        EXPECT_NE(read(so).find("disabled"), std::string::npos);
    }
    // The enable wrote the proxy it was given, as the Home page's button does.
    EXPECT_EQ(core::RegStringValue(st::kProxyName).Get(), recordOf(second_));
}

// Checks a SOCKS5 upstream with a user. The password comes from CLOAKLINE_PROXY_PASSWORD, a
// request through the relay succeeds, and the password shows up neither in ProxyName nor in either
// output stream.
TEST_F(ProtectCliTest, ASocksProxyWithItsPasswordFromTheEnvironment) {
    // Runs microsocks on a port PortProgram picks, with user alice and the same password the
    // environment will supply.
    test::PortProgram socks([](int port) {
        return std::vector<std::string>{
            "microsocks", "-i",    "127.0.0.1", "-p",    std::to_string(port),
            "-u",         "alice", "-P",        "s3cret"};
    });
    ASSERT_TRUE(socks.running());
    ::setenv("CLOAKLINE_PROXY_PASSWORD", "s3cret", 1);
    // The proxy text names the user but holds no password, so the child can only log in by reading
    // the environment variable.
    const std::string proxy = "socks5://alice@" + socks.address();
    test::Process child({test::programPath("cloakline-cli"), "protect", proxy}, out("so"),
                        out("se"));
    // The child was spawned while the variable was set, so unsetting it after this does not reach
    // the child. It only keeps the password away from anything this test process starts later.
    ASSERT_TRUE(waitForText("so", "enabled")) << read("se");
    ::unsetenv("CLOAKLINE_PROXY_PASSWORD");
    // Sends a raw request with an absolute URL straight to the relay port, as a browser sends it
    // to a proxy.
    const auto answer = test::exchange(
        localPort_, "GET " + origin_.url("/ip") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(answer);
    // rfind at position 0 checks that the answer starts with the 200 status line.
    EXPECT_EQ(answer->rfind("HTTP/1.1 200", 0), 0u) << *answer;
    EXPECT_NE(origin_.lastHead().find("GET /ip HTTP/1.1"), std::string::npos);  // origin form
    // Kept and shown without its password.
    EXPECT_EQ(core::RegStringValue(st::kProxyName).Get(), proxy);
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    ASSERT_TRUE(child.wait(20s));
    // Neither output stream may contain the password.
    EXPECT_EQ(read("so").find("s3cret"), std::string::npos);
    EXPECT_EQ(read("se").find("s3cret"), std::string::npos);
}

// protect fails with exit 1 and leaves the browsers direct when LocalPort is already held by
// another socket. With UseProxy already 1, it refuses outright and starts no Tunewright.
TEST_F(ProtectCliTest, ATakenPortFailsWithTheBrowsersDirect) {
    int taken = 0;
    // Fills taken with the port of a loopback listener; holding keeps that socket open for the
    // whole test.
    const int holder = test::listenLoopback(4, taken);
    ASSERT_GE(holder, 0);
    const platform::UniqueFd holding(holder);
    // Points the relay at the held port, so its start must fail.
    core::RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(taken));
    const auto r = test::run({test::programPath("cloakline-cli"), "protect", first_.address()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cloakline-cli protect: Cannot Start Proxy!"), std::string::npos) << r.err;
    EXPECT_EQ(core::RegDwordValue(st::kUseProxy).Get(), 0u);
    EXPECT_EQ(platform::inet::currentConnectionOptions().flags.value_or(0), 1u);
    // Even a failed start leaves the browsers unconfigured once.
    EXPECT_TRUE(waitForWord("3unconfig_invisible"));

    // The port held while UseProxy is 1: protection by another program of ours is left alone.
    core::RegDwordValue(st::kUseProxy).Set(1);
    // Number of Tunewright lines before the second run; it must not grow.
    const int before = static_cast<int>(words().size());
    const auto again = test::run({test::programPath("cloakline-cli"), "protect", first_.address()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("protection is already on"), std::string::npos) << again.err;
    EXPECT_EQ(core::RegDwordValue(st::kUseProxy).Get(), 1u);
    // No new line means the refused run never touched the browsers.
    EXPECT_EQ(static_cast<int>(words().size()), before);
}

// Automatic protection left on by `auto change`: the service holds the port and the browsers
// point at it. protect refuses and names it; nothing of the service's settings changes.
TEST_F(ProtectCliTest, RefusedWhileAutomaticProtectionIsOn) {
    ASSERT_TRUE(
        platform::Services::install(core::kServiceName, test::programPath("cl_test_service")));
    test::ServiceGuard guard(core::kServiceName);
    ASSERT_TRUE(platform::Services::start(core::kServiceName));
    ASSERT_TRUE(test::waitForStatus(core::kServiceName, "running"));
    // Recreates what an `auto change` leaves behind: UseProxyAutomatic at 1 and the connection
    // pointed at the relay address.
    core::RegDwordValue(st::kUseProxyAutomatic).Set(1);
    platform::inet::ConnectionOptions pointed;
    pointed.flags = 3;
    pointed.proxyServer = "127.0.0.1:" + std::to_string(localPort_);
    ASSERT_TRUE(platform::inet::setConnectionOptions("", pointed));

    // protect must refuse, given the state set up above.
    const auto r = test::run({test::programPath("cloakline-cli"), "protect", first_.address()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Automatic protection is on: CLService serves 127.0.0.1:" +
                         std::to_string(localPort_)),
              std::string::npos)
        << r.err;
    // The absence of "Cannot Start Proxy" shows the refusal came from the automatic check, not
    // from a failed bind on the port.
    EXPECT_EQ(r.err.find("Cannot Start Proxy"), std::string::npos) << r.err;
    EXPECT_EQ(platform::Services::status(core::kServiceName), "running");
    EXPECT_EQ(core::RegDwordValue(st::kUseProxyAutomatic).Get(), 1u);
    const auto o = platform::inet::currentConnectionOptions();
    EXPECT_EQ(o.flags.value_or(0), 3u);
    EXPECT_EQ(o.proxyServer.value_or(""), *pointed.proxyServer);
    // Tunewright was never started.
    EXPECT_TRUE(words().empty());
}

// Ctrl-C while `auto change` waits for a service that never gets ready: the change stops,
// the service with it, and the browsers go direct.
TEST_F(ProtectCliTest, CtrlCDuringAnAutomaticChangeLeavesNoServiceBehind) {
    ASSERT_TRUE(
        platform::Services::install(core::kServiceName, test::programPath("cl_test_service")));
    test::ServiceGuard guard(core::kServiceName);
    // ServerHost is a free port nobody listens on, so the service cannot get ready. TimeOut 600
    // and Retry 0 keep auto change waiting there until the signal arrives.
    core::RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(test::freePort()));
    core::RegDwordValue(st::kTimeOut).Set(600);
    core::RegDwordValue(st::kRetry).Set(0);
    test::Process child({test::programPath("cloakline-cli"), "auto", "change"}, out("auto.out"),
                        out("auto.err"));
    // Waits for the child to report that it is waiting, so the SIGINT lands during that wait.
    ASSERT_TRUE(waitForText("auto.out", "waiting for CLService")) << read("auto.err");
    ASSERT_TRUE(test::waitForStatus(core::kServiceName, "running"));
    ASSERT_EQ(core::RegDwordValue(st::kUseProxyAutomatic).Get(), 1u);

    // SIGINT is what Ctrl-C delivers.
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    const auto status = child.wait(30s);
    ASSERT_TRUE(status);
    // Only a normal exit is required; its code is not checked.
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(platform::Services::status(core::kServiceName), "stopped");
    EXPECT_EQ(core::RegDwordValue(st::kUseProxyAutomatic).Get(), 0u);
    EXPECT_EQ(platform::inet::currentConnectionOptions().flags.value_or(0), 1u);
    EXPECT_TRUE(waitForWord("3unconfig_invisible"));
}

// A run file in the way of the service's control or of protection's claim: the refusal says
// which file and what is wrong with it, and `auto change` stops with that at once instead of
// waiting for a service that cannot start.
TEST_F(ProtectCliTest, ARunFileInTheWayIsNamedInTheRefusal) {
    ASSERT_TRUE(
        platform::Services::install(core::kServiceName, test::programPath("cl_test_service")));
    test::ServiceGuard guard(core::kServiceName);
    core::RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(test::freePort()));
    core::RegDwordValue(st::kTimeOut).Set(600);
    core::RegDwordValue(st::kRetry).Set(0);
    // A regular file the symbolic link case points at. It must still read "keep" afterwards,
    // proving nothing followed the link and wrote through it.
    const std::string victim = out("victim");
    struct Case {
        const char* file;
        const char* kind;
    };
    // Three kinds of non-regular file at the lock path, and a directory at the pid path.
    for (const Case& c :
         {Case{"service-clservice.lock", "a symbolic link"},
          Case{"service-clservice.lock", "a FIFO"}, Case{"service-clservice.lock", "a directory"},
          Case{"service-clservice.pid", "a directory"}}) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.kind);
        const std::string path = platform::RunFile::path(c.file);
        const std::string kind = c.kind;
        ASSERT_TRUE(platform::writeFileAtomic(victim, "keep"));
        // Creates the case's object at the run-file path; each of symlink, mkfifo and mkdir
        // returns 0 on success.
        ASSERT_EQ(kind == "a symbolic link" ? ::symlink(victim.c_str(), path.c_str())
                  : kind == "a FIFO"        ? ::mkfifo(path.c_str(), 0600)
                                            : ::mkdir(path.c_str(), 0700),
                  0);
        // The expected wording names both the path and its kind.
        const std::string said =
            "CLService cannot be started: " + path + " is " + kind + ", not a regular file";
        const auto start = test::run({test::programPath("cloakline-cli"), "service", "start"});
        EXPECT_EQ(start.exitCode, 1);
        EXPECT_NE(start.err.find(said), std::string::npos) << start.err;
        // auto change gets a 30 s limit. It must stop on its own with the same refusal on stdout,
        // not wait out the TimeOut.
        const auto change =
            test::run({test::programPath("cloakline-cli"), "auto", "change"}, "", 30s);
        EXPECT_EQ(change.exitCode, 1);
        EXPECT_NE(change.out.find(said), std::string::npos) << change.out << change.err;
        EXPECT_EQ(platform::Services::status(core::kServiceName), "stopped");
        EXPECT_EQ(platform::readFile(victim), "keep");
        // remove_all also deletes a directory, so the next case starts with nothing at the path.
        fs::remove_all(path);
    }

    const std::string claim = platform::RunFile::path("claim-protection.lock");
    fs::remove(claim);  // left empty by the changes above
    // A directory at the claim path must make protect refuse and leave UseProxy at 0.
    ASSERT_EQ(::mkdir(claim.c_str(), 0700), 0);
    const auto r = test::run({test::programPath("cloakline-cli"), "protect", first_.address()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Protection cannot be claimed: " + claim +
                         " is a directory, not a regular file; nothing was changed."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(core::RegDwordValue(st::kUseProxy).Get(), 0u);
}

// A KDE desktop whose proxy keys the user locked keeps its own settings: protect says so
// where the user looks, and `sysproxy show` reads the file instead of the saved record.
TEST_F(ProtectCliTest, ADesktopThatKeepsItsOwnSettingsIsReported) {
    // Writes a kioslaverc in the test home whose ProxyType key carries the [$i] marker the test
    // treats as locked by the user.
    const std::string config = world_.home() + "/.config";
    fs::create_directories(config);
    ASSERT_TRUE(
        platform::writeFileAtomic(config + "/kioslaverc", "[Proxy Settings]\nProxyType[$i]=0\n"));
    // protect still enables; the KDE warning follows "enabled" in the same stream.
    test::Process child({test::programPath("cloakline-cli"), "protect", first_.address()},
                        out("locked.out"), out("locked.err"));
    ASSERT_TRUE(waitForText("locked.out", "enabled")) << read("locked.err");
    ASSERT_TRUE(waitForText("locked.out",
                            "WARNING: KDE's proxy settings could not be pointed at "
                            "127.0.0.1:" +
                                std::to_string(localPort_)));
    // sysproxy show must report the file's ProxyType 0 and say that KDE is not pointed at the
    // relay.
    const auto show = test::run({test::programPath("cloakline-cli"), "sysproxy", "show"});
    EXPECT_NE(show.out.find("KDE: ProxyType 0"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("NOT pointed at 127.0.0.1:" + std::to_string(localPort_)),
              std::string::npos)
        << show.out;
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    ASSERT_TRUE(child.wait(20s));
}

// --help exits 0 with the usage on stdout and nothing on stderr. Each bad argument list exits 2,
// with nothing on stdout and its reason plus the usage on stderr.
TEST_F(ProtectCliTest, Usage) {
    const auto help = test::run({test::programPath("cloakline-cli"), "protect", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: cloakline-cli protect [--password-stdin] [PROXY]"),
              std::string::npos);
    EXPECT_TRUE(help.err.empty()) << help.err;

    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    // Each case pairs the arguments with the reason stderr must contain.
    const Case cases[] = {
        {{"protect"}, "no proxy: give PROXY or set ProxyName"},
        {{"protect", "nohost"}, "not HOST:PORT: nohost"},
        {{"protect", "127.0.0.1:0"}, "not HOST:PORT: 127.0.0.1:0"},
        {{"protect", "--bogus"}, "unknown option: --bogus"},
        {{"protect", "a:1", "b:2"}, "more than one proxy given"},
        {{"protect", "ftp://h:1"}, "unknown scheme \"ftp\""},
        // A text that may hold a password is shown without it.
        {{"protect", "socks5://u:Pw@h"}, "not HOST:PORT: socks5://...@h (no port)"},
        {{"protect", "--password-stdin", "h:1"}, "--password-stdin needs a USER@ in the proxy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> argv{test::programPath("cloakline-cli")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Waits for the child and collects its exit code and both streams.
        const auto r = test::run(argv);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        // "Pw" is the password in the socks5 case and must never be echoed; in the other cases
        // this check holds trivially.
        EXPECT_EQ(r.err.find("Pw"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: cloakline-cli protect [--password-stdin] [PROXY]"),
                  std::string::npos);
    }
    // No usage case started Tunewright.
    EXPECT_TRUE(words().empty());
}

}  // namespace
}  // namespace cl::protection
