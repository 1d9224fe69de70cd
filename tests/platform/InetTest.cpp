// The HTTP layer against real peers: the cloakline-webserver, a recording peer that plays
// origin or proxy, and a silent one; the per-connection options that the preconfigured
// access follows; name and address resolution.
#include <gtest/gtest.h>

#include <thread>

#include "core/ConnectionName.h"
#include "core/MakerServer.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/StopToken.h"
#include "platform/inet/ConnectionOptions.h"
#include "platform/inet/Inet.h"
#include "platform/net/Resolve.h"
#include "tests/support/CaptureServer.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/WebServer.h"

namespace cl {
namespace {

using namespace platform::inet;
using namespace std::chrono_literals;
using test::CaptureServer;

class InetTest : public test::PrefixTest {
  protected:
    void SetUp() override { core::followConnectionNameSetting(); }
};

TEST_F(InetTest, ReadsTheBodyInPiecesOfAtMostN) {
    test::WebServer::Options o;
    o.extraArgs = {"--speed-bytes", "5000"};
    test::WebServer ws(world_.dir(), o);
    ASSERT_TRUE(ws.running());
    Session s("Cloakline", Access::Direct);
    Connection c(s, "127.0.0.1", ws.port());
    Request r(c, "GET", "/services/whatismyip/wip.php");
    ASSERT_TRUE(r.send());
    EXPECT_EQ(r.statusCode(), 200);
    EXPECT_EQ(r.contentLength(), 5000);
    std::string all;
    std::vector<std::size_t> sizes;
    for (;;) {
        const auto chunk = r.read(512);
        ASSERT_TRUE(chunk);
        if (chunk->empty()) break;
        sizes.push_back(chunk->size());
        all += *chunk;
    }
    EXPECT_EQ(all.size(), 5000u);
    EXPECT_EQ(sizes.size(), 10u);  // nine full pieces, then the 392 bytes left
    EXPECT_EQ(sizes.back(), 392u);
    EXPECT_EQ(r.read(512), std::string());

    // An error status is an answer, not an Internet error.
    Request missing(c, "GET", "/services/nothing");
    ASSERT_TRUE(missing.send());
    EXPECT_EQ(missing.statusCode(), 404);
}

TEST_F(InetTest, SendsMethodPathHeadersBodyAndUserAgentOnly) {
    CaptureServer peer(CaptureServer::response(200, "ok"));
    Session s("cloakline", Access::Direct);
    Connection c(s, "127.0.0.1", peer.port());
    Request r(c, "POST", "/services/cl/proxy/testpost.asp");
    r.addHeaders("Content-Type: application/x-www-form-urlencoded\r\nX-Extra: 1\r\n");
    ASSERT_TRUE(r.send("dgqf=Omlnmun&ofvvgc=CcVyad"));
    EXPECT_EQ(r.readAll(), "ok");
    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string req = peer.requests()[0];
    EXPECT_EQ(req.rfind("POST /services/cl/proxy/testpost.asp HTTP/1.1\r\n", 0), 0u) << req;
    for (const char* h :
         {"User-Agent: cloakline\r\n", "Content-Type: application/x-www-form-urlencoded\r\n",
          "X-Extra: 1\r\n", "Content-Length: 26\r\n"})
        EXPECT_NE(req.find(h), std::string::npos) << h;
    for (const char* h : {"Accept:", "Expect:"})
        EXPECT_EQ(req.find(h), std::string::npos) << h;
    EXPECT_EQ(req.substr(req.size() - 26), "dgqf=Omlnmun&ofvvgc=CcVyad");

    // A plain GET names no content type.
    Request g(c, "GET", "/x?ip=1.2.3.4");
    ASSERT_TRUE(g.send());
    EXPECT_EQ(peer.requests()[1].rfind("GET /x?ip=1.2.3.4 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(peer.requests()[1].find("Content-Type"), std::string::npos);
}

TEST_F(InetTest, FailuresAreInternetErrors) {
    CaptureServer silent("", /*silent=*/true);
    Session s("Cloakline", Access::Direct);
    s.setReceiveTimeout(300ms);
    s.setSendTimeout(300ms);
    Request timed(Connection(s, "127.0.0.1", silent.port()), "GET", "/");
    EXPECT_FALSE(timed.send());
    EXPECT_EQ(timed.error().code, ErrorCode::Timeout);
    EXPECT_EQ(timed.error().message, "The operation timed out");

    // A port nobody listens on: the silent peer's, once it is gone.
    int closedPort = 0;
    { closedPort = CaptureServer("").port(); }
    Request refused(Connection(s, "127.0.0.1", closedPort), "GET", "/");
    EXPECT_FALSE(refused.send());
    EXPECT_EQ(refused.error().code, ErrorCode::CannotConnect);
    EXPECT_FALSE(refused.read(10));

    // A body cut short by the peer is an error after the bytes that did arrive.
    CaptureServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    Request partial(Connection(s, "127.0.0.1", cut.port()), "GET", "/");
    ASSERT_TRUE(partial.send());
    EXPECT_EQ(partial.read(1000), "only this");
    EXPECT_FALSE(partial.read(1000));
    EXPECT_EQ(partial.error().code, ErrorCode::ConnectionReset);
}

// Why a server cannot be reached, in the words every client ends its sentence with: in a
// network namespace of the test's own that holds loopback alone, an address elsewhere has no
// route and a name has no server to resolve it.
TEST_F(InetTest, ReasonsOfAServerOutOfReach) {
    if (!test::insideLoopbackNamespace()) {
        const auto run = test::runInLoopbackNamespace("InetTest.ReasonsOfAServerOutOfReach", "", {},
                                                      std::chrono::seconds(60));
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }
    int closedPort = 0;
    { closedPort = CaptureServer("").port(); }
    const struct {
        std::string host;
        int port;
        std::string reason;
    } cases[] = {
        {"127.0.0.1", closedPort, "refused the connection"},
        {"192.0.2.1", 80, "no route to it"},
        {"no-such-server.invalid", 80, "the server name or address could not be resolved"},
    };
    Session s("Cloakline", Access::Direct);
    s.setConnectTimeout(5s);
    for (const auto& c : cases) {
        Request r(Connection(s, c.host, c.port), "GET", "/");
        EXPECT_FALSE(r.send()) << c.host;
        EXPECT_EQ(reasonOf(r.error()), c.reason) << c.host;
    }
}

TEST_F(InetTest, AbortFromAnotherThreadEndsTheExchange) {
    CaptureServer silent("", /*silent=*/true);
    core::StopToken stop;
    Session s("Cloakline", Access::Direct);  // default time-outs: a minute
    s.setStopFd(stop.wakeFd());
    Request r(Connection(s, "127.0.0.1", silent.port()), "GET", "/");
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.requestStop();
    });
    EXPECT_FALSE(r.send());
    stopper.join();
    EXPECT_EQ(r.error().code, ErrorCode::Aborted);
    // Later exchanges of the session fail at once until the token is reset.
    Request again(Connection(s, "127.0.0.1", silent.port()), "GET", "/");
    EXPECT_FALSE(again.send());
    EXPECT_EQ(again.error().code, ErrorCode::Aborted);

    // The request's own abort, during a read.
    CaptureServer slow("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nx");
    stop.reset();
    Request body(Connection(s, "127.0.0.1", slow.port()), "GET", "/");
    ASSERT_TRUE(body.send());
    std::thread stopper2([&] {
        std::this_thread::sleep_for(200ms);
        body.abort();
    });
    const auto first = body.read(100);
    stopper2.join();
    EXPECT_EQ(first, "x");  // what arrived, then the abort
    EXPECT_FALSE(body.read(100));
}

TEST_F(InetTest, APeerThatNeverEndsIsBoundedBySizeAndTotalTime) {
    // Each wait is renewed by every byte: only the whole exchange's bound ends a trickle, and
    // only the reader's cap ends an endless body.
    struct Case {
        test::ScriptedPeer::Mode mode;
        ErrorCode error;
    };
    for (const Case c : {Case{test::ScriptedPeer::Mode::Trickle, ErrorCode::Timeout},
                         Case{test::ScriptedPeer::Mode::Endless, ErrorCode::TooLarge}}) {
        test::ScriptedPeer peer(c.mode, 100ms);
        Session s("Cloakline", Access::Direct);
        s.setReceiveTimeout(2000ms);
        s.setTotalTimeout(1500ms);
        Connection conn(s, "127.0.0.1", peer.port());
        Request r(conn, "GET", "/list.txt");
        ASSERT_TRUE(r.send());
        EXPECT_EQ(r.readAll(1u << 20), std::nullopt);
        EXPECT_EQ(r.error().code, c.error) << r.error().message;
    }
}

TEST_F(InetTest, ExplicitProxyAndBypassList) {
    CaptureServer proxy(CaptureServer::response(200, "via proxy"));
    CaptureServer origin(CaptureServer::response(200, "direct"));
    struct Case {
        const char* host;
        const char* bypass;
        const char* expect;
    } cases[] = {
        {"127.0.0.1", "<local>", "via proxy"}, {"localhost", "<local>", "direct"},
        {"127.0.0.1", "local", "via proxy"},   {"127.0.0.1", "10.*; 127.0.*", "direct"},
        {"localhost", "", "via proxy"},
    };
    for (const auto& c : cases) {
        Session s("Cloakline", Access::Proxy, proxy.address(), c.bypass);
        Request r(Connection(s, c.host, origin.port()), "GET", "/page");
        ASSERT_TRUE(r.send()) << c.host << " " << c.bypass;
        EXPECT_EQ(r.readAll(), c.expect) << c.host << " " << c.bypass;
    }
    // The proxy saw an absolute URL for the origin.
    EXPECT_EQ(proxy.requests()[0].rfind(
                  "GET http://127.0.0.1:" + std::to_string(origin.port()) + "/page HTTP/1.1", 0),
              0u);
    // A proxy set on the session after the request was opened still applies to its send.
    Session s("Cloakline", Access::Direct);
    Request late(Connection(s, "127.0.0.1", origin.port()), "GET", "/late");
    s.setProxy(Access::Proxy, "http=" + proxy.address(), "<local>");
    ASSERT_TRUE(late.send());
    EXPECT_EQ(late.readAll(), "via proxy");
}

TEST_F(InetTest, PreconfiguredAccessFollowsTheConnectionInUse) {
    CaptureServer proxy(CaptureServer::response(200, "via proxy"));
    CaptureServer origin(CaptureServer::response(200, "direct"));
    const auto fetch = [&] {
        Session s("Cloakline");  // preconfigured
        Request r(Connection(s, "127.0.0.1", origin.port()), "GET", "/");
        return r.send() ? r.readAll().value_or("read failed") : "send failed";
    };
    std::string name;
    ASSERT_TRUE(getConnectedState(name));
    EXPECT_EQ(name, "LAN Connection");
    EXPECT_EQ(fetch(), "direct");  // nothing configured

    // The LAN settings pointed at the proxy, as configuring the browsers does.
    ASSERT_TRUE(setConnectionOptions(
        "", {kProxyTypeDirect | kProxyTypeProxy, proxy.address(), std::string("local")}));
    EXPECT_EQ(fetch(), "via proxy");
    EXPECT_EQ(queryConnectionOptions(kLanConnection).proxyServer, proxy.address());
    // Unconfigured: only the flags change, the proxy text stays.
    ASSERT_TRUE(setConnectionOptions("", {kProxyTypeDirect, std::nullopt, std::nullopt}));
    EXPECT_EQ(fetch(), "direct");
    EXPECT_EQ(queryConnectionOptions("").proxyServer, proxy.address());

    // A dial-up connection in use: its own options count, not the LAN's.
    ASSERT_TRUE(setConnectionOptions("", {3u, proxy.address(), std::string("local")}));
    core::RegStringValue(core::settings::kConnectionName).Set("Office Dial-up");
    EXPECT_EQ(fetch(), "direct");
    ASSERT_TRUE(setConnectionOptions("Office Dial-up", {3u, proxy.address(), std::nullopt}));
    EXPECT_EQ(fetch(), "via proxy");
    // "My LAN Connection 2" is the LAN again.
    core::RegStringValue(core::settings::kConnectionName).Set("My LAN Connection 2");
    ASSERT_TRUE(setConnectionOptions("", {kProxyTypeDirect, std::nullopt, std::nullopt}));
    EXPECT_EQ(fetch(), "direct");

    EXPECT_FALSE(setConnectionOptions("a\\b", {1u, std::nullopt, std::nullopt}));
    notifySettingsChanged();
    notifyRefresh();
    EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST_F(InetTest, UrlsAndTheMakerServer) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://example.test/services/a.txt", true, "example.test", 80, "/services/a.txt"},
        {"http://127.0.0.1:8480/w.php?ip=1.2.3.4", true, "127.0.0.1", 8480, "/w.php?ip=1.2.3.4"},
        {"http://h", true, "h", 80, "/"},
        {"ftp://h/x", false, "", 0, ""},
        {"not a url", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto u = crackUrl(c.url);
        ASSERT_EQ(u.has_value(), c.ok) << c.url;
        if (!u) continue;
        EXPECT_EQ(u->host, c.host);
        EXPECT_EQ(u->port, c.port);
        EXPECT_EQ(u->path, c.path);
    }
    EXPECT_EQ(urlFileName("http://h/services/cl/settings/Tunewright.exe?x=1"), "Tunewright.exe");
    EXPECT_EQ(core::makerUrl("/p"), "http://127.0.0.1:8480/p");
    core::RegStringValue(core::settings::kServerHost).Set("maker.test:81");
    EXPECT_EQ(core::makerUrl("/p"), "http://maker.test:81/p");

    Session s("Cloakline", Access::Direct);
    EXPECT_EQ(openUrl(s, "gopher://x"), nullptr);
}

TEST_F(InetTest, ResolutionGivesTheFirstAddressOrFails) {
    using namespace platform::net;
    ASSERT_TRUE(inetAddr("127.0.0.1"));
    EXPECT_EQ(addressText(*inetAddr("127.0.0.1")), "127.0.0.1");
    EXPECT_FALSE(inetAddr("localhost"));
    EXPECT_FALSE(inetAddr("255.255.255.255"));
    const auto byName = hostByName("localhost");
    ASSERT_TRUE(byName);
    EXPECT_EQ(addressText(byName->addresses.front()), "127.0.0.1");
    const auto byAddr = hostByAddr(*inetAddr("127.0.0.1"));
    ASSERT_TRUE(byAddr);
    EXPECT_FALSE(byAddr->name.empty());
    EXPECT_FALSE(hostByName(""));
}

}  // namespace
}  // namespace cl
