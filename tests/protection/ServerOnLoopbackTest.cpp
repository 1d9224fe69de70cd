// ServerHost on this machine's loopback and a proxy that is not: the proxy asks its own
// loopback, never this server, so every test through it fails, and the single test, the
// clservice probe and the leak check say so and what to set instead of a bare failure. The
// proxy is a real tinyproxy on a non-loopback address of a network namespace the test makes,
// refusing every request as a proxy elsewhere answers for a server it cannot reach; the same
// tinyproxy on loopback keeps its own reason.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/MakerServer.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/StopToken.h"
#include "platform/base/AtomicFile.h"
#include "protection/LeakCheck.h"
#include "services/clservice/ProxyProbe.h"
#include "tester/ProxyTestWindowModel.h"
#include "tester/SingleTestTask.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/RelayProcess.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace cl::test {
namespace {

using namespace std::chrono_literals;
namespace settings = core::settings;

class ServerOnLoopbackTest : public PrefixTest {};

// What each place says of the proxy: the single test's reason row, the probe's failure, the
// leak check's line.
struct Said {
    std::string test, probe, leak;
};

Said whatIsSaid(const std::string& proxy) {
    Said said;
    tester::ProxyTestWindowModel window(proxy);
    window.Start();
    EXPECT_TRUE(window.WaitDone(60s));
    EXPECT_EQ(window.result(), -1);
    const auto rows = window.rows();
    if (!rows.empty() && rows.back().task == tester::kRowReason) said.test = rows.back().response;

    const core::StopToken stop;
    said.probe = clservice::probeProxy(proxy, "127.0.0.1", stop, 30s).failure;

    RelayProcess relay(proxy);
    EXPECT_TRUE(relay.running());
    core::RegDwordValue(settings::kLocalPort).Set(static_cast<unsigned>(relay.port()));
    core::RegStringValue(settings::kProxyName).Set(proxy);
    said.leak = protection::checkForLeaks().text;
    return said;
}

TEST_F(ServerOnLoopbackTest, AProxyElsewhereIsToldItCannotReachTheServerAndWhatToSet) {
    if (!insideLoopbackNamespace()) {
        if (!onPath("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
        const auto run =
            runInLoopbackNamespace("ServerOnLoopbackTest.*", realAddressSetup(), {}, 180s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }

    WebServer web(world_.dir() + "/web");  // ServerHost: 127.0.0.1:<its port>
    ASSERT_TRUE(web.running());
    const std::string filter = world_.dir() + "/deny-all.filter";
    ASSERT_TRUE(platform::writeFileAtomic(filter, ""));
    const std::string denyAll = "FilterDefaultDeny Yes\nFilter \"" + filter + "\"";

    Tinyproxy elsewhere(world_.dir() + "/elsewhere", denyAll, kTestRealAddress);
    ASSERT_TRUE(elsewhere.running());
    const std::string why = "it cannot reach the maker's server at " + web.host() +
                            ", an address on this machine only; set ServerHost to the server's "
                            "public address: cloakline-cli server set HOST[:PORT]";
    const Said far = whatIsSaid(elsewhere.address());
    EXPECT_EQ(far.test, why);
    EXPECT_EQ(far.probe, why);
    EXPECT_EQ(far.leak, "SERVER OUT OF REACH - " + elsewhere.address() + ": " + why);

    // On loopback the proxy reaches this server: its failure is its own.
    Tinyproxy near(world_.dir() + "/near", denyAll);
    ASSERT_TRUE(near.running());
    const Said own = whatIsSaid(near.address());
    EXPECT_FALSE(own.test.empty());
    EXPECT_NE(own.test, why);
    EXPECT_EQ(own.probe, own.test);
    EXPECT_EQ(own.leak.rfind(protection::kLeakCheckFailed, 0), 0u) << own.leak;
}

}  // namespace
}  // namespace cl::test
