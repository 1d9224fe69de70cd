// cloakline-cli lists refresh, lists update and ip against the real cloakline-webserver.
#include <gtest/gtest.h>

#include "tests/support/Cli.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/WebServer.h"

namespace cl {
namespace {

test::RunResult cli(std::vector<std::string> args) {
    return test::runCli(std::move(args));
}

class DownloadCliTest : public test::PrefixTest {};

TEST_F(DownloadCliTest, RefreshUpdateAndIpReportWhatTheyDid) {
    test::WebServer::Options o;
    o.list = "127.0.0.1:3128\n127.0.0.2:8080\n";
    test::WebServer ws(world_.dir(), o);
    ASSERT_TRUE(ws.running());

    auto r = cli({"lists", "refresh"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "FullProxyDriverList.txt: 2 proxies\nCLWebsite.txt: 2 proxies\n"
              "AllProxies.txt: 4 proxies\n");
    r = cli({"lists", "update"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "proxylist.txt: 2 proxies\nProxy List Updated\n");
    EXPECT_EQ(r.err, "20%\n40%\n60%\n80%\n100%\n");
    r = cli({"ip"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "127.0.0.1\n");

    ws.stop();
    r = cli({"lists", "refresh"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot connect to server"), std::string::npos);
    r = cli({"lists", "update"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Proxy List Updated\n");
    r = cli({"ip", "--attempts", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Unable to detect\n");
    EXPECT_NE(r.err.find("attempt 2 of 2"), std::string::npos);
    EXPECT_EQ(cli({"ip", "--attempts", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace cl
