// cloakline-cli service and auto: the service commands on the CLService that the first start
// registers, and Change IP / Restore IP end to end with the real clservice, a tinyproxy that
// leaves from 127.0.0.2 and the real maker's web server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/services/Services.h"
#include "proxylist/ListFiles.h"
#include "tests/support/DummyProcess.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace cl::test {
namespace {

namespace settings = core::settings;

// Puts the cloakline-cli program path in front of the given arguments, so callers pass only the
// subcommand and its words, and returns what run captured: the exit code, standard output and
// standard error.
RunResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), programPath("cloakline-cli"));
    return run(args);
}

class ServiceCliTest : public PrefixTest {
  protected:
    // Runs before each test body. The environment variable is set in this process, so every
    // program the test starts afterwards inherits the offscreen Qt platform and needs no display.
    void SetUp() override {
        // Tunewright, started by the flows, looks only at this test's processes.
        scopeProcessesToThisTest();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // As a member, the guard is constructed before SetUp runs and destroyed only after the test
    // body and TearDown have finished.
    ServiceGuard guard_{"CLService"};
};

TEST_F(ServiceCliTest, ServiceCommands) {
    // This first `service status` is also the first start that registers CLService. So the image
    // path and the timeout and retry values checked next are the ones that start leaves behind.
    const auto status = cli({"service", "status"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(status.out, "stopped\n");
    EXPECT_EQ(*platform::Services::imagePath("CLService"), programPath("clservice"));
    EXPECT_EQ(core::RegDwordValue(settings::kTimeOut).Get(), 30u);
    EXPECT_EQ(core::RegDwordValue(settings::kRetry).Get(), 2u);

    // A port known to be free goes into the local-port setting before the start, so the start does
    // not depend on any fixed port being unused.
    core::RegDwordValue(settings::kLocalPort).Set(freePort());
    const auto start = cli({"service", "start"});
    EXPECT_EQ(start.exitCode, 0) << start.err;
    EXPECT_EQ(start.out, "CLService started\n");
    // The start command may return before the service reports running, so the status is polled
    // rather than read once.
    EXPECT_TRUE(waitForStatus("CLService", "running"));
    // Exit codes separate failures from misuse. Starting a running service or stopping a stopped
    // one gives 1, and so does naming an unknown service. An unknown subcommand such as `restart`
    // gives 2.
    EXPECT_EQ(cli({"service", "start", "CLService"}).exitCode, 1);
    const auto stop = cli({"service", "stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, "CLService stopped\n");
    EXPECT_EQ(cli({"service", "status"}).out, "stopped\n");
    EXPECT_EQ(cli({"service", "stop"}).exitCode, 1);

    const auto unknown = cli({"service", "status", "NoSuchService"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(cli({"service", "restart"}).exitCode, 2);
}

TEST_F(ServiceCliTest, ChangeIpAndRestoreIp) {
    WebServer web(world_.dir());
    Tinyproxy proxy(world_.dir() + "/proxy", "Bind 127.0.0.2");
    ASSERT_TRUE(web.running() && proxy.running());
    ASSERT_EQ(cli({"service", "status"}).exitCode, 0);  // the first start
    // This proxy is the only entry in the tested list, so `auto change` has exactly one proxy it
    // can pick.
    ASSERT_TRUE(proxylist::writeMyProxies({{proxy.address(), "Germany", "", ""}}));
    core::RegDwordValue(settings::kLocalPort).Set(freePort());

    const auto change = cli({"auto", "change"});
    ASSERT_EQ(change.exitCode, 0) << change.out << change.err;
    EXPECT_NE(
        change.out.find("Please wait a few seconds in order to change the IP ADDRESS in use.\n"),
        std::string::npos)
        << change.out;
    EXPECT_NE(change.out.find("Visible IP Address: 127.0.0.2\n"), std::string::npos) << change.out;
    EXPECT_NE(change.out.find("Proxy in use: " + proxy.address() + "\n"), std::string::npos)
        << change.out;
    EXPECT_EQ(platform::Services::status("CLService"), "running");
    EXPECT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 1u);

    const auto restore = cli({"auto", "restore"});
    ASSERT_EQ(restore.exitCode, 0) << restore.out << restore.err;
    EXPECT_NE(restore.out.find("Visible IP Address: 127.0.0.1\n"), std::string::npos)
        << restore.out;
    EXPECT_EQ(platform::Services::status("CLService"), "stopped");
    EXPECT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 0u);
    EXPECT_EQ(cli({"auto", "sideways"}).exitCode, 2);
}

}  // namespace
}  // namespace cl::test
