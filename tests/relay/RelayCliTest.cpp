// cloakline-cli relay: settings as defaults, a working relay until SIGTERM, a clear failure.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/Net.h"
#include "tests/support/OriginServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"

namespace cl::relay {
namespace {

namespace settings = core::settings;

class RelayCliTest : public test::PrefixTest {};

TEST_F(RelayCliTest, RelaysWithPortAndUpstreamFromSettingsUntilTerminated) {
    test::OriginServer origin;
    test::Tinyproxy proxy(world_.dir() + "/tp");
    ASSERT_TRUE(origin.running() && proxy.running());
    origin.setPage("hello");
    const int port = test::freePort();
    core::RegDwordValue(settings::kLocalPort).Set(static_cast<std::uint32_t>(port));
    core::RegStringValue(settings::kProxyName).Set(proxy.address() + "->Nowhere (anonymous)");

    const std::string err = world_.dir() + "/relay.err";
    test::Process relay({test::programPath("cloakline-cli"), "relay"}, "", err);
    ASSERT_TRUE(test::waitForPort(port));
    const auto got =
        test::exchange(port, "GET " + origin.url("/page") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(got->substr(got->size() - 5), "hello");
    const int status = relay.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(
        platform::readFile(err).value_or("").find("listening on 127.0.0.1:" + std::to_string(port) +
                                                  ", upstream " + proxy.address()),
        std::string::npos);
}

TEST_F(RelayCliTest, FailsClearly) {
    const int port = test::freePort();
    test::Process holder({test::programPath("cloakline-cli"), "relay", "--port",
                          std::to_string(port), "--upstream", "127.0.0.1:1"});
    ASSERT_TRUE(test::waitForPort(port));
    auto r = test::run({test::programPath("cloakline-cli"), "relay", "--port", std::to_string(port),
                        "--upstream", "127.0.0.1:1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot listen on port " + std::to_string(port)), std::string::npos)
        << r.err;

    r = test::run({test::programPath("cloakline-cli"), "relay", "--port", "1"});  // no ProxyName
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no upstream proxy"), std::string::npos) << r.err;
    r = test::run({test::programPath("cloakline-cli"), "relay", "--upstream", "nohost"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not HOST:PORT: nohost"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace cl::relay
