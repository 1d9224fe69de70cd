// cloakline-cli lists refresh, lists update and ip against the real cloakline-webserver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/MakerServer.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "proxylist/ListFiles.h"
#include "tests/support/Cli.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/ScriptedPeer.h"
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
    EXPECT_EQ(r.out, "Proxy List Not Updated: the maker's server at " + core::makerServer() +
                         " cannot be reached: refused the connection\n");
    r = cli({"ip", "--attempts", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Unable to detect\n");
    EXPECT_NE(r.err.find("attempt 2 of 2"), std::string::npos);
    EXPECT_EQ(cli({"ip", "--attempts", "x"}).exitCode, 2);
}

// server shows and sets ServerHost and says whether a proxy list comes from it.
TEST_F(DownloadCliTest, ServerShowsAndSetsTheServerAndSaysWhetherItAnswers) {
    const std::string loopbackNote =
        "A loopback address: proxies on other machines cannot reach a server on this machine, "
        "so their tests fail; set ServerHost to the server's public address: cloakline-cli "
        "server set HOST[:PORT]\n";
    auto r = cli({"server"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              std::string("ServerHost: ") + core::settings::kDefaultServerHost + "\n");

    test::WebServer::Options o;
    o.list = "127.0.0.1:3128\n";
    o.setServerHost = false;
    test::WebServer ws(world_.dir(), o);
    ASSERT_TRUE(ws.running());
    const std::string closed = "127.0.0.1:" + std::to_string(test::freePort());
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {{"server", "set", ws.host()},
         0,
         "ServerHost: " + ws.host() + "\nIt answers with a proxy list.\n" + loopbackNote},
        {{"server", "show"},
         0,
         "ServerHost: " + ws.host() + "\nIt answers with a proxy list.\n" + loopbackNote},
        {{"server", "set", closed},
         0,
         "ServerHost: " + closed + "\nIt does not answer: refused the connection.\n" +
             loopbackNote},
        {{"server"},
         1,
         "ServerHost: " + closed + "\nIt does not answer: refused the connection.\n" +
             loopbackNote},
        {{"server", "set", "not a host"}, 2, ""},
        {{"server", "set", "example.org:0"}, 2, ""},
        {{"server", "drop"}, 2, ""},
    };
    for (const auto& k : cases) {
        r = cli(k.args);
        EXPECT_EQ(r.exitCode, k.exitCode) << k.args.back() << r.err;
        EXPECT_EQ(r.out, k.out) << k.args.back();
    }
    // A bad value changed nothing.
    EXPECT_EQ(core::RegStringValue(core::settings::kServerHost).Get(), closed);
    // A server that answers without a list.
    o.list = "";
    test::WebServer empty(world_.dir() + "/empty", o);
    ASSERT_TRUE(empty.running());
    r = cli({"server", "set", empty.host()});
    EXPECT_EQ(r.out, "ServerHost: " + empty.host() +
                         "\nIt does not answer: its answer holds no proxy list.\n" + loopbackNote);
}

TEST_F(DownloadCliTest, AnEndlessListIsAFailedDownloadNotAFullMemory) {
    test::ScriptedPeer endless(test::ScriptedPeer::Mode::Endless);
    core::RegStringValue(core::settings::kServerHost).Set(endless.address());
    const std::string list = proxylist::listFilePath(proxylist::kFullProxyDriverListFile);
    const auto before = platform::readFile(list);
    const auto r = cli({"lists", "refresh"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the lists are unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(platform::readFile(list), before);
}

TEST_F(DownloadCliTest, AnUnusablePrefixIsNamedWithTheReason) {
    // A file where the prefix folder should be.
    const std::string file = world_.dir() + "/not-a-folder";
    ASSERT_TRUE(platform::writeFileAtomic(file, "x"));
    const std::string saved = std::getenv("CLOAKLINE_PREFIX");
    ::setenv("CLOAKLINE_PREFIX", file.c_str(), 1);
    const auto r = cli({"lists", "refresh"});
    ::setenv("CLOAKLINE_PREFIX", saved.c_str(), 1);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("cannot use the prefix " + file + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace cl
