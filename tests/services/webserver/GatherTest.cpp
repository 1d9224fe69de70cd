// The server's own list: candidates from its sources tested through real proxies on loopback
// (tinyproxy as an anonymous, a transparent and a CONNECT-refusing proxy, one that asks for a
// password, microsocks speaking SOCKS5, a silent listener, a closed port), the verdicts kept
// in SQLite across a restart, and the regeneration's once-a-minute limit.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include "platform/base/AtomicFile.h"
#include "platform/base/SqlStmt.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace cl {
namespace {

using test::WebServer;

struct Kept {
    int failures = 0;
    bool https = false;
    std::string reason;
};

// The verdicts in the state folder, by port.
std::map<int, Kept> keptVerdicts(const std::string& state) {
    std::map<int, Kept> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((state + "/store.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        platform::SqlStmt s(db, "SELECT port, failures, https, reason FROM verdicts");
        while (s.step() == SQLITE_ROW)
            out[static_cast<int>(s.integer(0))] = {static_cast<int>(s.integer(1)),
                                                   s.integer(2) != 0, s.text(3)};
    }
    sqlite3_close(db);
    return out;
}

std::string get(const WebServer& ws, const std::string& path, int* status = nullptr) {
    const auto reply = test::exchange(ws.port(), "GET " + path + " HTTP/1.0\r\nHost: x\r\n\r\n");
    const std::string text = reply.value_or("");
    if (status) *status = text.size() > 12 ? std::atoi(text.c_str() + 9) : 0;
    const auto body = text.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : text.substr(body + 4);
}

class GatherTest : public test::PrefixTest {};

TEST_F(GatherTest, ListsExactlyTheProxiesThatCarryAGetWithWhatTheyShowed) {
    const std::string dir = world_.dir();
    test::Tinyproxy anonymous(dir + "/anonymous");
    test::Tinyproxy transparent(dir + "/transparent", "XTinyproxy Yes");
    test::Tinyproxy noConnect(dir + "/noconnect", "ConnectPort 443");
    test::Tinyproxy password(dir + "/password", "BasicAuth someone secret");
    ASSERT_TRUE(anonymous.running() && transparent.running() && noConnect.running() &&
                password.running());
    int silentPort = 0;
    const platform::UniqueFd silent(test::listenLoopback(64, silentPort));
    ASSERT_GE(silent.get(), 0);
    const int closedPort = test::freePort();
    const int socksPort = test::freePort();
    test::Process socks({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(socksPort)});
    ASSERT_TRUE(test::waitForPort(socksPort));

    std::string list;
    for (int port : {anonymous.port(), transparent.port(), noConnect.port(), password.port(),
                     silentPort, closedPort, socksPort})
        list += "127.0.0.1:" + std::to_string(port) + "\n";
    const std::string state = dir + "/state";
    WebServer::Options o;
    o.list = list;
    o.extraArgs = {"--public-url",      "http://127.0.0.1:0",
                   "--state",           state,
                   "--connect-port",    "0",
                   "--connect-timeout", "2",
                   "--test-timeout",    "3",
                   "--speed-bytes",     "4096"};
    std::string expected;
    {
        WebServer ws(dir, o);
        ASSERT_TRUE(ws.running());
        const std::string file = state + "/sortedproxylist.txt";
        // The round's end is its log line.
        ASSERT_TRUE(test::eventually(
            [&] {
                return platform::readFile(ws.logFile()).value_or("").find("tested 7 of 7") !=
                       std::string::npos;
            },
            std::chrono::seconds(30)))
            << platform::readFile(ws.logFile()).value_or("");
        const auto p = [](int port) { return "127.0.0.1:" + std::to_string(port); };
        // Sorted by address: the ports in the order the proxies were started.
        std::map<int, std::string> rows = {
            {anonymous.port(), p(anonymous.port()) + "->Germany (anonymous) <supports POST>"},
            {transparent.port(), p(transparent.port()) + "->Germany <supports POST>"},
            {noConnect.port(), p(noConnect.port()) + "->Germany (anonymous) <supports POST>"},
        };
        for (const auto& [port, row] : rows)
            expected += row + "<br />\n";
        EXPECT_EQ(platform::readFile(file).value_or(""), expected);
        EXPECT_EQ(get(ws, "/services/cl/proxy/sortedproxylist.txt"), expected);

        const auto kept = keptVerdicts(state);
        EXPECT_TRUE(kept.at(anonymous.port()).https);
        EXPECT_FALSE(kept.at(noConnect.port()).https);
        // Each failure named as every program names it.
        const std::map<int, std::string> reasons = {
            {password.port(), "it asks for a password (407"},
            {silentPort, "it accepts the connection but sends nothing"},
            {closedPort, "it cannot be connected to"},
            {socksPort, "it is a SOCKS5 server, not an HTTP proxy"},
        };
        for (const auto& [port, reason] : reasons) {
            EXPECT_EQ(kept.at(port).reason.substr(0, reason.size()), reason) << port;
            EXPECT_EQ(kept.at(port).failures, 1) << port;
        }

        // The regeneration starts a round; a second within the minute is refused.
        int status = 0;
        get(ws, "/services/cl/proxy/proxygenerator.asp", &status);
        EXPECT_EQ(status, 200);
        get(ws, "/services/cl/proxy/proxygenerator.asp", &status);
        EXPECT_EQ(status, 429);
    }
    // A restart serves the kept verdicts at once, before any round: the sources are gone.
    o.list = "";
    WebServer again(dir, o);
    ASSERT_TRUE(again.running());
    EXPECT_EQ(get(again, "/services/cl/proxy/sortedproxylist.txt"), expected);
}

}  // namespace
}  // namespace cl
