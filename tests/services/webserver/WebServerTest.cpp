// cloakline-webserver as its clients see it: every page, the proxy judge behind a real
// tinyproxy, the signing commands, and a burst of malformed requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>

#include "core/MakerServer.h"
#include "platform/base/AtomicFile.h"
#include "platform/inet/Inet.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/Net.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"

namespace cl {
namespace {

using platform::inet::Access;
using platform::inet::Connection;
using platform::inet::Request;
using platform::inet::Session;
using test::WebServer;

constexpr const char* kForm = "dgqf=Omlnmun&ofvvgc=CcVyad";
constexpr const char* kFormType = "Content-Type: application/x-www-form-urlencoded";

struct Answer {
    int status = 0;
    std::string body;
};

// One request to the server, directly or through a proxy.
Answer call(const WebServer& ws, const std::string& method, const std::string& path,
            const std::string& body = {}, const std::string& headers = {},
            const std::string& proxy = {}) {
    Session s("cloakline", proxy.empty() ? Access::Direct : Access::Proxy, proxy);
    Connection c(s, "127.0.0.1", ws.port());
    Request r(c, method, path);
    r.addHeaders(headers);
    if (!r.send(body)) return {};
    return {r.statusCode(), r.readAll().value_or("<read failed>")};
}

// Sends a raw request and half-closes, so the server answers (or drops it) and closes at once.
std::optional<std::string> rawExchange(int port, const std::string& request) {
    const cl::platform::UniqueFd sock = cl::test::connectLoopback(port);
    if (!sock) return std::nullopt;
    const int fd = sock.get();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Connects, sends head, then one more byte every 100 ms for as long as the server keeps the
// connection (reading whatever it answers); how long it kept it, or nullopt when it still
// held it after bound.
std::optional<std::chrono::milliseconds> trickle(int port, const std::string& head,
                                                 std::chrono::milliseconds bound) {
    const auto began = std::chrono::steady_clock::now();
    const cl::platform::UniqueFd sock = cl::test::connectLoopback(port);
    if (!sock) return std::nullopt;
    const int fd = sock.get();
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    while (std::chrono::steady_clock::now() - began < bound) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            if (::recv(fd, buf, sizeof buf, 0) <= 0)
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - began);
            continue;
        }
        if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1)
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
    }
    return std::nullopt;
}

class WebServerTest : public test::PrefixTest {
  protected:
    WebServer start(WebServer::Options o = {}) {
        WebServer ws(world_.dir(), std::move(o));
        EXPECT_TRUE(ws.running());
        return ws;
    }
};

TEST_F(WebServerTest, ProxyListIsSortedByCountryThenAddressWithKnownDetails) {
    WebServer::Options o;
    o.countries = "127.0.0.0/8 Germany\n127.0.0.5 Austria\n";
    // A comment may show a record without turning the address lines into a record list.
    o.list =
        "# lines: host:port, or host:port->details<br />\n"
        "127.0.0.9:80\n127.0.0.10:8080\n127.0.0.5:3128\nnot a proxy\n127.0.0.7:99999\n"
        // Kinds are kept (the scheme written as the clients read it); an account is never
        // published.
        "SOCKS5://127.0.0.11:1080\nsocks4a://127.0.0.11:1081\nhttps://127.0.0.12:443\n"
        "http://127.0.0.13:80\nsocks5://alice:pw@127.0.0.14:1080\nftp://127.0.0.15:21\n";
    auto ws = start(o);
    EXPECT_EQ(call(ws, "GET", "/services/cl/proxy/sortedproxylist.txt").body,
              "127.0.0.5:3128->Austria<br />\n"
              "127.0.0.9:80->Germany<br />\n"
              "127.0.0.10:8080->Germany<br />\n"
              "socks5://127.0.0.11:1080->Germany<br />\n"
              "socks4a://127.0.0.11:1081->Germany<br />\n"
              "https://127.0.0.12:443->Germany<br />\n"
              "127.0.0.13:80->Germany<br />\n");

    // Records keep their own tags and unknown countries until the server learns better; the
    // list changes only when regenerated.
    ASSERT_TRUE(
        ws.writeList("203.0.113.7:8080->Brazil (anonymous) <supports POST><br />"
                     "198.51.100.2:3128-><br />192.0.2.1:1->nullland<br />\n"));
    EXPECT_EQ(call(ws, "GET", "/services/cl/proxy/sortedproxylist.txt").body.substr(0, 14),
              "127.0.0.5:3128");
    EXPECT_EQ(call(ws, "GET", "/services/cl/proxy/proxygenerator.asp").status, 200);
    const std::string list = call(ws, "GET", "/services/cl/proxy/sortedproxylist.txt").body;
    EXPECT_NE(list.find("203.0.113.7:8080->Brazil (anonymous) <supports POST><br />"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("198.51.100.2:3128->"), std::string::npos);
    EXPECT_EQ(list.find("null"), std::string::npos);
}

TEST_F(WebServerTest, SpeedEchoAddressAndFilePages) {
    WebServer::Options o;
    o.extraArgs = {"--speed-bytes", "5000"};
    o.files = {{"tunewrightver.txt", "2.1\n"}, {"Tunewright.exe", std::string("MZ\0\x01", 4)}};
    auto ws = start(o);

    const auto speed = call(ws, "POST", "/services/whatismyip/wip.php", kForm, kFormType);
    EXPECT_EQ(speed.status, 200);
    EXPECT_EQ(speed.body.size(), 5000u);

    struct Case {
        const char* method;
        const char* path;
        const char* body;
        const char* headers;
        int status;
        const char* contains;
    } cases[] = {
        {"POST", "/services/cl/proxy/testpost.asp", kForm, kFormType, 200, "WelcomePembrokIsCool"},
        {"POST", "/services/cl/proxy/testpost.asp", "dgqf=Omlnmun&ofvvgc=x", kFormType, 200,
         "POST not received"},
        {"POST", "/services/cl/proxy/testpost.asp?dgqf=Omlnmun&ofvvgc=CcVyad", "", kFormType, 200,
         "POST not received"},
        {"GET", "/services/cl/proxy/testpost.asp", "", "", 200, "POST not received"},
        {"GET", "/services/whatismyip/whatismyip.asp", "", "", 200, "127.0.0.1"},
        {"GET", "/services/cl/settings/tunewrightver.txt", "", "", 200, "2.1\n"},
        {"GET", "/services/cl/settings/Tunewright.exe.sig", "", "", 404, ""},
        {"GET", "/services/cl/nothing.asp", "", "", 404, ""},
        {"GET", "/services/whatismyip/wip2.php", "", "", 400, ""},
        {"GET", "/services/whatismyip/wip2.php?ip=a%0Ab", "", "", 400, ""},
    };
    for (const auto& c : cases) {
        const auto a = call(ws, c.method, c.path, c.body, c.headers);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
        EXPECT_NE(a.body.find(c.contains), std::string::npos) << c.path << ": " << a.body;
    }
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wipcl7.asp").body, "127.0.0.1");
    EXPECT_EQ(call(ws, "GET", "/services/cl/settings/Tunewright.exe", "", kFormType).body,
              std::string("MZ\0\x01", 4));
    ASSERT_TRUE(ws.writeFile("Tunewright.exe.sig", "sig"));
    EXPECT_EQ(call(ws, "GET", "/services/cl/settings/Tunewright.exe.sig").body, "sig");
}

TEST_F(WebServerTest, JudgeTellsAnonymousFromTransparentProxies) {
    auto ws = start();
    const std::string details = "/services/whatismyip/wip2.php?ip=127.0.0.1";
    EXPECT_EQ(call(ws, "GET", details).body, "127.0.0.1:Germany:unknown");
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wip2.php?ip=203.0.113.9").body.substr(0, 20),
              "203.0.113.9:Unknown:");

    // Straight from the client: no proxy header at all.
    call(ws, "POST", "/services/whatismyip/wip.php", kForm, kFormType);
    EXPECT_EQ(call(ws, "GET", details).body, "127.0.0.1:Germany (high-anonymous):high-anonymous");

    // tinyproxy adds Via and nothing about its client.
    test::Tinyproxy plain(world_.dir() + "/tp1");
    ASSERT_TRUE(plain.running());
    ASSERT_EQ(
        call(ws, "POST", "/services/whatismyip/wip.php", kForm, kFormType, plain.address()).status,
        200);
    EXPECT_EQ(call(ws, "GET", details).body, "127.0.0.1:Germany (anonymous):anonymous");
    // The regenerated list carries what the server learnt, and a form that came through
    // intact marks the exit.
    ASSERT_TRUE(ws.writeList("127.0.0.1:3128\n"));
    call(ws, "POST", "/services/cl/proxy/testpost.asp", kForm, kFormType, plain.address());
    call(ws, "GET", "/services/cl/proxy/proxygenerator.asp");
    EXPECT_EQ(call(ws, "GET", "/services/cl/proxy/sortedproxylist.txt").body,
              "127.0.0.1:3128->Germany (anonymous) <supports POST><br />\n");

    // With XTinyproxy it forwards the client's address: transparent, so no tag.
    test::Tinyproxy leaky(world_.dir() + "/tp2", "XTinyproxy Yes");
    ASSERT_TRUE(leaky.running());
    ASSERT_EQ(
        call(ws, "POST", "/services/whatismyip/wip.php", kForm, kFormType, leaky.address()).status,
        200);
    EXPECT_EQ(call(ws, "GET", details).body, "127.0.0.1:Germany:transparent");
    // A forwarded address that is not the asker's own does not make the proxy transparent.
    call(ws, "GET", "/services/whatismyip/wip.php", "", "X-Forwarded-For: 198.51.100.4");
    EXPECT_EQ(call(ws, "GET", details).body, "127.0.0.1:Germany (anonymous):anonymous");
}

// A speed request with a token gets it back in the page's first line, and the judge's word
// asked with that token is on that one request: a later request from the same exit, or a
// token never seen, changes nothing of it.
TEST_F(WebServerTest, JudgeAnswersOnTheRequestOfAToken) {
    WebServer::Options o;
    o.extraArgs = {"--speed-bytes", "1000"};
    auto ws = start(o);
    test::Tinyproxy plain(world_.dir() + "/tp1");
    ASSERT_TRUE(plain.running());
    const auto page =
        call(ws, "POST", "/services/whatismyip/wip.php?t=Tok3n", kForm, kFormType, plain.address());
    EXPECT_TRUE(core::maker::isSpeedPage(page.body, "Tok3n")) << page.body.substr(0, 80);
    EXPECT_FALSE(core::maker::isSpeedPage(page.body, "other"));
    EXPECT_EQ(page.body.size(), core::maker::speedTokenLine("Tok3n").size() + 1000);
    // The same exit, straight now: high-anonymous for the exit, but the token keeps its word.
    call(ws, "POST", "/services/whatismyip/wip.php", kForm, kFormType);
    const std::string details = "/services/whatismyip/wip2.php?ip=127.0.0.1";
    EXPECT_EQ(call(ws, "GET", details).body, "127.0.0.1:Germany (high-anonymous):high-anonymous");
    EXPECT_EQ(call(ws, "GET", details + "&t=Tok3n").body,
              "127.0.0.1:Germany (anonymous):anonymous");
    EXPECT_EQ(call(ws, "GET", details + "&t=Never").body, "127.0.0.1:Germany:unknown");
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wip2.php?ip=127.0.0.2&t=Tok3n").body,
              "127.0.0.2:Germany:unknown");
    // A token that is no token is served the plain page and filed under nothing.
    const auto bad = call(ws, "POST", "/services/whatismyip/wip.php?t=a%20b", kForm, kFormType);
    EXPECT_EQ(bad.body, core::maker::speedFiller(1000));
}

TEST_F(WebServerTest, SurvivesABurstOfMalformedRequests) {
    WebServer::Options o;
    o.extraArgs = {"--max-body", "1000"};
    auto ws = start(o);
    const std::string big(5000, 'x');
    const std::vector<std::string> bad = {
        "GARBAGE\r\n\r\n",
        "GET\r\n\r\n",
        "GET /services/whatismyip/wipcl7.asp HTTP/9.9\r\n\r\n",
        "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /services/cl/settings/..%2F..%2Fetc%2Fpasswd HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /services/whatismyip/wip2.php?ip=%zz HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /services/whatismyip/wip2.php?ip=1&ip=2 HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /services/cl/proxy/testpost.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" +
            big,
        "POST /services/cl/proxy/testpost.asp HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
        "POST /services/cl/proxy/testpost.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked"
        "\r\n\r\nzz\r\n",
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nX: " + std::string(20000, 'b') + "\r\n\r\n",
    };
    for (const auto& req : bad) {
        const auto out = rawExchange(ws.port(), req);
        ASSERT_TRUE(out.has_value());
        // Either a 4xx answer or a closed connection; never a 2xx or 5xx.
        if (!out->empty()) {
            ASSERT_GE(out->size(), 12u) << req.substr(0, 60);
            EXPECT_EQ((*out)[9], '4') << req.substr(0, 60) << " -> " << out->substr(0, 40);
        }
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 100; ++i) {
        std::string junk = "GET /services/whatismyip/wip2.php?ip=";
        for (int j = 0; j < 60; ++j)
            junk += static_cast<char>(rng() % 256);
        junk += "\r\n\r\n";
        rawExchange(ws.port(), junk);
    }
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wipcl7.asp").body, "127.0.0.1");
}

TEST_F(WebServerTest, ForwardedAddressesCountOnlyFromATrustedProxy) {
    const std::string forwarded = "X-Forwarded-For: 198.51.100.4";
    auto plain = start();
    EXPECT_EQ(call(plain, "GET", "/services/whatismyip/wipcl7.asp", "", forwarded).body,
              "127.0.0.1");
    WebServer::Options o;
    o.extraArgs = {"--trusted-proxy", "127.0.0.0/8"};
    auto behind = start(o);
    EXPECT_EQ(call(behind, "GET", "/services/whatismyip/wipcl7.asp", "", forwarded).body,
              "198.51.100.4");
    // The judge sees what the client sent, not what the trusted proxy added: a request that
    // came straight to the reverse proxy is high-anonymous for its client's address.
    call(behind, "GET", "/services/whatismyip/wip.php", "", forwarded);
    EXPECT_EQ(
        call(behind, "GET", "/services/whatismyip/wip2.php?ip=198.51.100.4", "", forwarded).body,
        "198.51.100.4:Unknown (high-anonymous):high-anonymous");
}

TEST_F(WebServerTest, ClientsBeyondTheirRateOrHeaderCapGet4xx) {
    WebServer::Options o;
    o.extraArgs = {"--rate-limit", "5"};
    auto ws = start(o);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(call(ws, "GET", "/services/whatismyip/wipcl7.asp").status, 200) << i;
    const auto refused = call(ws, "GET", "/services/whatismyip/wipcl7.asp");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "Too Many Requests\n");

    auto other = start();
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += "X-Filler-" + std::to_string(i) + ": x\r\n";
    EXPECT_EQ(call(other, "GET", "/services/whatismyip/wipcl7.asp", "", many).status, 431);
}

TEST_F(WebServerTest, ClientsTricklingARequestAreCutAtItsDeadline) {
    using namespace std::chrono_literals;
    WebServer::Options o;
    o.extraArgs = {"--request-timeout", "2"};
    auto ws = start(o);
    // Each byte comes well within the 10 s a single read may wait: only the whole request's
    // deadline ends these.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"head", "GET /services/whatismyip/wipcl7.asp HTTP/1.1\r\nHost: x\r\nX-Pad: "},
        {"body", "POST /services/cl/proxy/testpost.asp HTTP/1.1\r\nHost: x\r\n" +
                     std::string(kFormType) + "\r\nContent-Length: 60000\r\n\r\n"},
    };
    for (const auto& [what, head] : cases) {
        const auto kept = trickle(ws.port(), head, 15s);
        ASSERT_TRUE(kept.has_value()) << what << ": still served after 15 s";
        EXPECT_GE(*kept, 1500ms) << what;
        EXPECT_LT(*kept, 5s) << what;
    }
    // A client that sends at its own pace is served as before.
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wipcl7.asp").body, "127.0.0.1");
    EXPECT_EQ(call(ws, "POST", "/services/cl/proxy/testpost.asp", kForm, kFormType).status, 200);
}

TEST_F(WebServerTest, CountriesComeFromAMaxMindDatabase) {
    const std::string mmdb = world_.dir() + "/countries.mmdb";
    const auto made = test::run(
        {"perl", "-MMaxMind::DB::Writer::Tree", "-e",
         "my $t = MaxMind::DB::Writer::Tree->new(ip_version => 4, record_size => 24,"
         " database_type => 'Test-Country', languages => ['en'], description => {en => 't'},"
         " remove_reserved_networks => 0, map_key_type_callback => sub {"
         " {country => 'map', names => 'map', en => 'utf8_string'}->{$_[0]} });"
         "$t->insert_network('203.0.113.0/24', {country => {names => {en => 'Brazil'}}});"
         "$t->insert_network('198.51.100.0/24', {country => {names => {en => 'Japan'}}});"
         "open my $fh, '>:raw', $ARGV[0] or die; $t->write_tree($fh); close $fh or die;",
         mmdb});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    WebServer::Options o;
    o.countries = "203.0.113.9 Austria\n";  // the overrides still win
    o.extraArgs = {"--geoip", mmdb};
    auto ws = start(o);
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wip2.php?ip=198.51.100.20").body,
              "198.51.100.20:Japan:unknown");
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wip2.php?ip=203.0.113.10").body,
              "203.0.113.10:Brazil:unknown");
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wip2.php?ip=203.0.113.9").body,
              "203.0.113.9:Austria:unknown");
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wip2.php?ip=192.0.2.1").body,
              "192.0.2.1:Unknown:unknown");
}

// Two server processes on one state folder: the speed page fetched from one, the details
// asked of the other, give the judge's answer.
TEST_F(WebServerTest, ProcessesSharingAStateFolderAgree) {
    WebServer::Options o;
    o.extraArgs = {"--state", world_.dir() + "/state"};
    auto one = start(o);
    auto two = start(o);
    test::Tinyproxy proxy(world_.dir() + "/tp");
    ASSERT_TRUE(proxy.running());
    ASSERT_EQ(call(one, "GET", "/services/whatismyip/wip.php", "", "", proxy.address()).status,
              200);
    EXPECT_EQ(call(two, "GET", "/services/whatismyip/wip2.php?ip=127.0.0.1").body,
              "127.0.0.1:Germany (anonymous):anonymous");
}

// Past one machine: two servers keeping the judge in one Redis, behind one nginx that takes
// turns. The speed page lands on one, the details request on the other; the answer is the
// judge's, and the forwarding nginx adds does not count against the proxy.
TEST_F(WebServerTest, TwoServersBehindNginxShareTheJudgeInRedis) {
    const std::string dir = world_.dir();
    const int redisPort = test::freePort();
    test::Process redis({"redis-server", "--port", std::to_string(redisPort), "--bind", "127.0.0.1",
                         "--save", "", "--appendonly", "no", "--dir", dir},
                        dir + "/redis.log");
    ASSERT_TRUE(test::waitForPort(redisPort));
    WebServer::Options o;
    o.extraArgs = {"--store", "redis://127.0.0.1:" + std::to_string(redisPort), "--trusted-proxy",
                   "127.0.0.1"};
    auto one = start(o);
    auto two = start(o);

    const int front = test::freePort();
    std::filesystem::create_directories(dir + "/nginx/tmp");
    const std::string t = dir + "/nginx/tmp";
    ASSERT_TRUE(platform::writeFileAtomic(
        dir + "/nginx/nginx.conf",
        "daemon off;\nworker_processes 1;\npid " + dir + "/nginx/nginx.pid;\nerror_log " + dir +
            "/nginx/error.log;\nevents { worker_connections 64; }\nhttp {\n access_log off;\n"
            " client_body_temp_path " +
            t + ";\n proxy_temp_path " + t + ";\n fastcgi_temp_path " + t + ";\n uwsgi_temp_path " +
            t + ";\n scgi_temp_path " + t + ";\n upstream servers { server " + one.host() +
            "; server " + two.host() +
            "; }\n server {\n  listen 127.0.0.1:" + std::to_string(front) +
            ";\n  location / {\n   proxy_pass http://servers;\n"
            "   proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n  }\n }\n}\n"));
    test::Process nginx({"nginx", "-p", dir + "/nginx", "-e", dir + "/nginx/error.log", "-c",
                         dir + "/nginx/nginx.conf"});
    ASSERT_TRUE(test::waitForPort(front));

    test::Tinyproxy proxy(dir + "/tp");
    ASSERT_TRUE(proxy.running());
    const auto viaNginx = [&](const std::string& path, const std::string& through) {
        Session s("cloakline", through.empty() ? Access::Direct : Access::Proxy, through);
        Connection conn(s, "127.0.0.1", front);
        Request r(conn, "GET", path);
        if (!r.send()) return std::string("<send failed>");
        return r.readAll().value_or("<read failed>");
    };
    ASSERT_EQ(viaNginx("/services/whatismyip/wip.php", proxy.address()).size(), 64u * 1024);
    EXPECT_EQ(viaNginx("/services/whatismyip/wip2.php?ip=127.0.0.1", ""),
              "127.0.0.1:Germany (anonymous):anonymous");
    // One request each. A server logs a request once it has answered it, so the answer can
    // come before the line.
    const auto served = [](const WebServer& ws, const char* path) {
        return platform::readFile(ws.logFile()).value_or("").find(path) != std::string::npos;
    };
    ASSERT_TRUE(test::eventually([&] {
        return (served(one, "wip.php") || served(two, "wip.php")) &&
               (served(one, "wip2.php") || served(two, "wip2.php"));
    }));
    EXPECT_NE(served(one, "wip.php"), served(two, "wip.php"));
    EXPECT_NE(served(one, "wip2.php"), served(two, "wip2.php"));
    EXPECT_NE(served(one, "wip.php"), served(one, "wip2.php"));
}

// Port 0: the server takes a free port, writes it to --port-file (the helper reads it from
// there) and names it in its first log line.
TEST_F(WebServerTest, PortZeroTakesAFreePortAndNamesIt) {
    WebServer ws = start();
    ASSERT_GT(ws.port(), 0);
    EXPECT_EQ(call(ws, "GET", "/services/whatismyip/wip.php").status, 200);
    EXPECT_NE(platform::readFile(ws.logFile()).value_or("").find("listening on " + ws.host()),
              std::string::npos);
}

TEST_F(WebServerTest, KeygenAndSignMakeVerifiableSignatures) {
    ASSERT_GE(sodium_init(), 0);
    const std::string key = world_.dir() + "/update.key";
    const auto gen = test::run({test::programPath("cloakline-webserver"), "keygen", key});
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    ASSERT_EQ(gen.out.size(), 65u);
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    ASSERT_EQ(sodium_hex2bin(pk, sizeof pk, gen.out.data(), 64, nullptr, nullptr, nullptr), 0);

    // An existing key is never overwritten.
    EXPECT_NE(test::run({test::programPath("cloakline-webserver"), "keygen", key}).exitCode, 0);

    // The signature covers the version text as clients read it (line feeds dropped), a line
    // feed, then the file.
    const std::string file = world_.dir() + "/Tunewright.exe";
    const std::string version = world_.dir() + "/tunewrightver.txt";
    ASSERT_TRUE(platform::writeFileAtomic(file, "program bytes"));
    ASSERT_TRUE(platform::writeFileAtomic(version, "2.\n1\n"));
    const auto signing =
        test::run({test::programPath("cloakline-webserver"), "sign", key, file, version});
    ASSERT_EQ(signing.exitCode, 0) << signing.err;
    const auto sig = platform::readFile(file + ".sig");
    ASSERT_TRUE(sig && sig->size() == crypto_sign_BYTES);
    const auto verifies = [&](const std::string& message) {
        return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                           reinterpret_cast<const unsigned char*>(message.data()),
                                           message.size(), pk) == 0;
    };
    EXPECT_TRUE(verifies("2.1\nprogram bytes"));
    EXPECT_FALSE(verifies("program bytes"));
    EXPECT_FALSE(verifies("2.0\nprogram bytes"));
    // Not a version: nothing is signed.
    for (const char* bad : {"", "<html>moved</html>"}) {
        ASSERT_TRUE(platform::writeFileAtomic(version, bad));
        EXPECT_EQ(test::run({test::programPath("cloakline-webserver"), "sign", key, file, version})
                      .exitCode,
                  1)
            << bad;
    }
    EXPECT_NE(
        test::run({test::programPath("cloakline-webserver"), "sign", file, file, version}).exitCode,
        0);
}

}  // namespace
}  // namespace cl

namespace cl {
namespace {

TEST(WebServerProgramTest, BadArgumentsEndWithAMessage) {
    const std::string exe = test::programPath("cloakline-webserver");
    struct Case {
        std::vector<std::string> argv;
        int exitCode;
        const char* says;
    } cases[] = {
        {{exe, "--listen", "127.0.0.1"}, 2, "ADDR:PORT"},
        {{exe, "--listen", "127.0.0.1:70000"}, 2, "ADDR:PORT"},
        {{exe, "--list", "/nonexistent/list.txt"}, 1, "cannot read the proxy list"},
        {{exe, "--listen", "127.0.0.1:0", "--port-file", "/nonexistent/port"},
         1,
         "cannot write the port"},
        {{exe, "--bogus", "1"}, 2, "usage"},
        {{exe, "sign", "onlyone"}, 2, "usage"},
        {{exe, "sign", "key", "file"}, 2, "usage"},  // the version file is wanted too
        {{exe, "keygen"}, 2, "usage"},
        {{exe, "keygen", "a", "b"}, 2, "usage"},
    };
    for (const auto& c : cases) {
        const auto r = test::run(c.argv, "", std::chrono::seconds(10));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.argv[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.exitCode == 2) {
            EXPECT_EQ(r.out, "") << c.argv[1];
        }
    }
}

TEST(WebServerProgramTest, HelpGoesToStandardOutput) {
    const std::string exe = test::programPath("cloakline-webserver");
    const std::vector<std::vector<std::string>> calls = {
        {exe, "--help"},
        {exe, "-h"},
        {exe, "--listen", "127.0.0.1:1", "--help"},
        {exe, "sign", "--help"},
        {exe, "sign", "key", "file", "version", "-h"},
        {exe, "keygen", "--help"},
    };
    for (const auto& argv : calls) {
        const auto r = test::run(argv, "", std::chrono::seconds(10));
        EXPECT_EQ(r.exitCode, 0) << argv[1];
        EXPECT_NE(r.out.find("usage: cloakline-webserver"), std::string::npos) << argv[1];
        EXPECT_NE(r.out.find("sign KEYFILE FILE VERSIONFILE"), std::string::npos) << argv[1];
        EXPECT_EQ(r.err, "") << argv[1];
    }
}

}  // namespace
}  // namespace cl
