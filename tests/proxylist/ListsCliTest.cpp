// cloakline-cli lists ...: the commands run as their own processes on the test's prefix.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "tests/proxylist/ListsFixture.h"
#include "tests/support/Cli.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"

namespace {

using namespace cl::proxylist;
namespace st = cl::core::settings;

cl::test::RunResult cli(std::vector<std::string> args) {
    return cl::test::runCli(std::move(args));
}

class ListsCliTest : public ListsFixture {};

TEST_F(ListsCliTest, ShowWithFiltersAndCountries) {
    installFixture("website.txt", kCLWebsiteFile);
    auto r = cli({"lists", "show", "--website", "--anonymous"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Matching Proxy List:\n"
              "203.0.113.7:8080->Germany (anonymous) <supports POST>\n"
              "192.0.2.11:3128->Brazil (anonymous)\n\n"
              "Country (Select one or more countries):\n"
              "[x] Check All\n[x] Brazil \n[x] Germany \n");
    r = cli({"lists", "show", "--website", "--country", "Japan"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Matching Proxy List:\n192.0.2.9:80->Japan\n\n"), std::string::npos);
    EXPECT_EQ(cli({"lists", "show", "--website", "--country", "Atlantis"}).exitCode, 1);
}

TEST_F(ListsCliTest, ImportTestedRotate) {
    const std::string file = world_.dir() + "/pasted.txt";
    ASSERT_TRUE(writeListFile(file, "Peru 1.2.3.4:80 5.6.7.8:3128\nword\n"));
    auto r = cli({"lists", "import", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fileText(kCustomProxyFile), "1.2.3.4:80\r\n5.6.7.8:3128\r\n");
    EXPECT_EQ(cl::core::RegDwordValue(st::kProxyDriverCustomList).Get(), 1u);

    // A listening socket is the reachable next proxy.
    const cl::test::Listener listener(8);
    const std::string open = listener.address();
    const std::string closed = "127.0.0.1:" + std::to_string(cl::test::freePort());
    putFile(kMyProxiesFile, "127.0.0.1:01->Peru\r\n" + closed + "->\r\n" + open + "->Chile\r\n");

    r = cli({"lists", "tested"});
    EXPECT_EQ(r.out,
              "Proxy IP and Port\tCountry\tResponse Time\tDownload Speed\n"
              "127.0.0.1:1\tPeru\tNot Tested\tN/A\n" +
                  closed + "\t\tNot Tested\tN/A\n" + open + "\tChile\tNot Tested\tN/A\n");

    cl::core::RegDwordValue(st::kUseProxy).Set(1);
    cl::core::RegStringValue(st::kProxyName).Set("127.0.0.1:1->Peru");
    r = cli({"lists", "rotate"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(closed + " did not answer"), std::string::npos) << r.out;
    EXPECT_EQ(fileText(kMyProxiesFile), "127.0.0.1:1->Peru\r\n" + open + "->Chile\r\n");
    r = cli({"lists", "rotate"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "Proxy in use: " + open + "\n");
    EXPECT_EQ(cl::core::RegStringValue(st::kProxyName).Get(), open);
}

}  // namespace
