// The external address check against scripted peers: the one-read 1023-byte cut, error
// statuses, the attempt rule, the route through the connection settings in use, and the
// page that "Check IP Now" opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/StopToken.h"
#include "platform/base/AtomicFile.h"
#include "platform/inet/ConnectionOptions.h"
#include "tester/AddressCheck.h"
#include "tests/support/CaptureServer.h"
#include "tests/support/TempPrefix.h"

namespace cl {
namespace {

using namespace tester;
using namespace std::chrono_literals;
using test::CaptureServer;

class AddressCheckTest : public test::PrefixTest {
  protected:
    void pointAt(int port) {
        core::RegStringValue(core::settings::kServerHost).Set("127.0.0.1:" + std::to_string(port));
    }
};

TEST_F(AddressCheckTest, ResultIsTheBodyOfA2xxAnswerCutAt1023Bytes) {
    const std::string big(2000, 'a');
    struct Case {
        std::string answer;
        std::string result;
    } cases[] = {
        {CaptureServer::response(200, "203.0.113.5"), "203.0.113.5"},
        {CaptureServer::response(200, "203.0.113.5\r\n"), "203.0.113.5\r\n"},
        {CaptureServer::response(200, big), big.substr(0, 1023)},
        {CaptureServer::response(204, ""), ""},
        {CaptureServer::response(404, "<html>Not here</html>"), ""},
        {CaptureServer::response(500, "oops"), ""},
        {"", kUnableToDetect},  // connection closed without an answer
        // The body comes in two pieces; the one read still gets all of it.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n4\r\n203.\r\n7\r\n0.113.5\r\n0\r\n\r\n",
         "203.0.113.5"},
    };
    for (const auto& c : cases) {
        CaptureServer server(c.answer);
        pointAt(server.port());
        EXPECT_EQ(AddressCheck({}, nullptr, 0ms), c.result) << c.answer.substr(0, 30);
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string req = server.requests()[0];
        EXPECT_EQ(req.rfind("GET /services/whatismyip/wipcl7.asp HTTP/1.1\r\n", 0), 0u) << req;
        EXPECT_NE(req.find("User-Agent: cloakline\r\n"), std::string::npos);
    }
    CaptureServer server(CaptureServer::response(200, "x"));
    pointAt(server.port());
    AddressCheck("X-Check: 1", nullptr, 0ms);
    EXPECT_NE(server.requests()[0].find("X-Check: 1\r\n"), std::string::npos);
}

TEST_F(AddressCheckTest, RepeatsOnlyWhileUnableToDetect) {
    const std::string ok = CaptureServer::response(200, "198.51.100.7");
    struct Case {
        std::vector<std::string> answers;
        int attempts;
        std::string result;
        std::size_t requests;
    } cases[] = {
        {{"", ok}, 2, "198.51.100.7", 2},  // second attempt succeeds, no third
        {{"", "", ok}, 2, kUnableToDetect, 2},
        {{"", "", ok}, 3, "198.51.100.7", 3},
        {{CaptureServer::response(500, "")}, 3, "", 1},  // empty is not repeated
        {{ok}, 3, "198.51.100.7", 1},
    };
    for (const auto& c : cases) {
        CaptureServer server(c.answers);
        pointAt(server.port());
        EXPECT_EQ(addressCheckAttempts(c.attempts, nullptr, 0ms), c.result);
        EXPECT_EQ(server.requests().size(), c.requests);
    }
    // Unreachable: every attempt fails.
    { pointAt(CaptureServer("").port()); }
    EXPECT_EQ(addressCheckAttempts(kPageCreationAttempts, nullptr, 0ms), kUnableToDetect);

    // A stop ends the wait before anything is sent.
    CaptureServer server(ok);
    pointAt(server.port());
    core::StopToken stop;
    stop.requestStop();
    EXPECT_EQ(addressCheckAttempts(kRefreshAttempts, &stop), kUnableToDetect);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AddressCheckTest, FollowsTheConnectionSettingsInUse) {
    // After Change IP the LAN settings point at the local port: the check goes through it.
    CaptureServer relay(CaptureServer::response(200, "192.0.2.99"));
    CaptureServer server(CaptureServer::response(200, "127.0.0.1"));
    pointAt(server.port());
    ASSERT_TRUE(platform::inet::setConnectionOptions(
        "", {platform::inet::kProxyTypeDirect | platform::inet::kProxyTypeProxy, relay.address(),
             std::string("local")}));
    EXPECT_EQ(AddressCheck({}, nullptr, 0ms), "192.0.2.99");
    ASSERT_TRUE(platform::inet::setConnectionOptions(
        "", {platform::inet::kProxyTypeDirect, std::nullopt, std::nullopt}));
    EXPECT_EQ(AddressCheck({}, nullptr, 0ms), "127.0.0.1");
}

TEST_F(AddressCheckTest, CheckIpNowOpensTheAddressPage) {
    pointAt(8123);
    EXPECT_EQ(addressPageUrl(), "http://127.0.0.1:8123/services/whatismyip/whatismyip.asp");
    // A stand-in opener on PATH notes what it was asked to open.
    const std::string bin = world_.dir() + "/bin";
    const std::string noted = world_.dir() + "/opened.txt";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    ASSERT_TRUE(platform::writeFileAtomic(
        bin + "/xdg-open",
        "#!/bin/sh\necho \"$1\" > " + noted + ".tmp && mv " + noted + ".tmp " + noted + "\n"));
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    const bool started = checkIpNow();
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started);
    std::string text;
    for (int i = 0; i < 250 && text.empty(); ++i) {
        text = platform::readFile(noted).value_or("");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(text, "http://127.0.0.1:8123/services/whatismyip/whatismyip.asp\n");
}

}  // namespace
}  // namespace cl
