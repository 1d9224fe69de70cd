// The relay end to end on loopback: curl as the browser, a real tinyproxy as the upstream
// proxy, our own origin server (and openssl s_server for HTTPS); raw sockets where the exact
// bytes on the upstream side matter.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "relay/LocalProxyRelay.h"
#include "tests/support/Net.h"
#include "tests/support/OriginServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"

namespace cl::relay {
namespace {

using namespace std::chrono_literals;
namespace settings = core::settings;

// ---- raw loopback sockets ----

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
};

sockaddr_in ipv4(in_addr_t hostOrder, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(hostOrder);
    return a;
}

// A listening socket on 127.0.0.1, port chosen by the system.
Fd listenLoopback(int& port) {
    return Fd(test::listenLoopback(16, port));
}

Fd connectTo(in_addr_t hostOrder, int port) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = ipv4(hostOrder, port);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
    return s;
}

// The next connection on a listening socket, or none within the wait.
Fd acceptWithin(const Fd& listener, std::chrono::milliseconds wait) {
    pollfd p{listener.fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return Fd();
    return Fd(::accept(listener.fd, nullptr, nullptr));
}

void sendText(const Fd& s, const std::string& text) {
    std::size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = ::send(s.fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

// Reads until `size` bytes arrived (or end of stream / time-out when size is 0 or too big).
// `closed` tells whether the peer's end was seen.
std::string readBytes(const Fd& s, std::size_t size, bool* closed = nullptr,
                      std::chrono::milliseconds wait = 10s) {
    std::string out;
    char buf[65536];
    if (closed) *closed = false;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (size == 0 || out.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{s.fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// An IPv4 address of this machine that is not a loopback one (host order), if any.
std::optional<in_addr_t> localNonLoopback() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<in_addr_t> found;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const in_addr_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if ((a >> 24) != 127) found = a;
    }
    ::freeifaddrs(list);
    return found;
}

// ---- fixtures ----

class RelayTest : public test::PrefixTest {
  protected:
    void TearDown() override {
        relay_.Stop();
        // Every connection thread must end once its peers are gone.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (LocalProxyRelay::ActiveConnections() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(LocalProxyRelay::ActiveConnections(), 0);
    }
    bool start(const std::string& host, int upstreamPort) {
        relayPort_ = test::freePort();
        return relay_.Start(static_cast<uint16_t>(relayPort_), host, upstreamPort);
    }
    std::string file(const std::string& name) const { return world_.dir() + "/" + name; }

    // curl through the relay: the body lands in `out` (and the response head in out.head).
    test::RunResult curl(std::vector<std::string> args, const std::string& out) {
        std::vector<std::string> argv = {
            "curl",      "-sS", "--max-time", "60",
            "--noproxy", "",    "-x",         "127.0.0.1:" + std::to_string(relayPort_),
            "-o",        out,   "-D",         out + ".head"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run(argv, "", 90s);
    }
    std::string read(const std::string& path) {
        return platform::readFile(path).value_or("<none>");
    }

    LocalProxyRelay relay_;
    int relayPort_ = 0;
};

// With a real tinyproxy upstream and our origin.
class RelayChainTest : public RelayTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(origin_.running());
        ASSERT_TRUE(proxy_.running());
        ASSERT_TRUE(start("127.0.0.1", proxy_.port()));
    }
    test::OriginServer origin_;
    test::Tinyproxy proxy_{world_.dir() + "/first", "ViaProxyName \"first\""};
};

TEST_F(RelayChainTest, GetPassesPageAndRecordsDomain) {
    const std::string page = "<html><SCRIPT src=\"a.js\"></Script><object></object></html>";
    origin_.setPage(page);
    auto r = curl({origin_.url("/page")}, file("page"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(file("page")), page);
    EXPECT_NE(read(file("page.head")).find("first"), std::string::npos);  // via our tinyproxy
    EXPECT_EQ(core::RegStringValue(settings::kLastDomain).Get(), "127.0.0.1");

    core::RegDwordValue(settings::kEnableJS).Set(1);
    r = curl({origin_.url("/page")}, file("page2"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(file("page2")), "<html><noscri src=\"a.js\"></noscri><object></object></html>");
}

TEST_F(RelayChainTest, TenMegabytesByteExact) {
    constexpr std::size_t kSize = 10 * 1024 * 1024;
    // Filter off, the chunks move by splice; on, they are copied through the filter.
    for (std::uint32_t filter : {0u, 1u}) {
        core::RegDwordValue(settings::kEnableJS).Set(filter);
        const auto r = curl({origin_.url("/bytes/" + std::to_string(kSize))}, file("big"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string got = read(file("big"));
        ASSERT_EQ(got.size(), kSize) << "filter " << filter;
        EXPECT_TRUE(got == test::OriginServer::pattern(kSize)) << "filter " << filter;
    }
}

TEST_F(RelayChainTest, BrowserLeavingMidAnswerEndsOnlyItsConnection) {
    // Filter off: the answer moves by splice, which raises SIGPIPE on a closed browser socket
    // unless the connection thread keeps it; the process must live on.
    for (int round = 0; round < 3; ++round) {
        Fd b = connectTo(INADDR_LOOPBACK, relayPort_);
        ASSERT_GE(b.fd, 0);
        const std::string req =
            "GET " + origin_.url("/bytes/8388608?pause=5") + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(::send(b.fd, req.data(), req.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(req.size()));
        char buf[4096];
        ASSERT_GT(::recv(b.fd, buf, sizeof buf, 0), 0);
        // Closed with the answer unread, as a browser tab closed mid-page.
    }
    const auto r = curl({origin_.url("/page")}, file("after"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(RelayChainTest, PostOfOneMegabyteArrivesWhole) {
    std::string body = test::OriginServer::pattern(1024 * 1024);
    ASSERT_TRUE(platform::writeFileAtomic(file("body"), body));
    const auto r = curl({"-H", "Expect:", "-H", "Content-Type: application/octet-stream",
                         "--data-binary", "@" + file("body"), origin_.url("/echo")},
                        file("echo"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(read(file("echo")) == body);
}

TEST_F(RelayChainTest, HttpsByConnectPassesTheTunnelUnfiltered) {
    const std::string dir = file("tls");
    std::filesystem::create_directories(dir);
    const std::string page = "<script>alert(1)</script><OBJECT></OBJECT>\n";
    ASSERT_TRUE(platform::writeFileAtomic(dir + "/page.html", page));
    const auto made =
        test::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                   "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const int tlsPort = test::freePort();
    // s_server -WWW serves files of its working folder.
    test::Process tls({"sh", "-c",
                       "cd '" + dir + "' && exec openssl s_server -quiet -WWW -accept " +
                           std::to_string(tlsPort) + " -cert cert.pem -key key.pem"},
                      "", dir + "/s_server.log");
    ASSERT_TRUE(test::waitForPort(tlsPort));
    core::RegDwordValue(settings::kEnableJS).Set(1);
    core::RegDwordValue(settings::kEnableActiveX).Set(1);
    const auto r = curl({"-k", "https://127.0.0.1:" + std::to_string(tlsPort) + "/page.html"},
                        file("tls.out"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(file("tls.out")), page);
}

TEST_F(RelayChainTest, SetUpstreamDuringLongDownload) {
    test::Tinyproxy second(world_.dir() + "/second", "ViaProxyName \"second\"");
    ASSERT_TRUE(second.running());
    constexpr std::size_t kSize = 2 * 1024 * 1024;  // 32 pieces, 40 ms apart
    auto longOne = std::async(std::launch::async, [&] {
        return curl({origin_.url("/bytes/" + std::to_string(kSize) + "?pause=40")}, file("long"));
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (origin_.lastHead().find("/bytes/") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(relay_.SetUpstream("localhost", second.port()));  // a name this time

    auto r = curl({origin_.url("/page")}, file("next"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(read(file("next.head")).find("second"), std::string::npos);

    r = longOne.get();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(read(file("long.head")).find("first"), std::string::npos);
    EXPECT_TRUE(read(file("long")) == test::OriginServer::pattern(kSize));
}

TEST_F(RelayChainTest, StopThenImmediateStartOnSamePort) {
    relay_.Stop();
    EXPECT_FALSE(relay_.IsRunning());
    EXPECT_LT(connectTo(INADDR_LOOPBACK, relayPort_).fd, 0);  // closed at once
    ASSERT_TRUE(relay_.Start(static_cast<uint16_t>(relayPort_), "127.0.0.1", proxy_.port()));
    EXPECT_TRUE(relay_.IsRunning());
    origin_.setPage("again");
    const auto r = curl({origin_.url("/page")}, file("again"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(file("again")), "again");
}

TEST_F(RelayTest, TakenPortMakesStartFail) {
    int port = 0;
    const Fd other = listenLoopback(port);
    ASSERT_GE(other.fd, 0);
    EXPECT_FALSE(relay_.Start(static_cast<uint16_t>(port), "127.0.0.1", 1));
    EXPECT_FALSE(relay_.IsRunning());
    EXPECT_EQ(relay_.lastError(), EADDRINUSE);
}

TEST_F(RelayTest, OtherAddressesOnlyWithAllowLanClients) {
    const auto lan = localNonLoopback();
    if (!lan) GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
    ASSERT_TRUE(start("127.0.0.1", 1));
    EXPECT_GE(connectTo(INADDR_LOOPBACK, relayPort_).fd, 0);
    EXPECT_LT(connectTo(*lan, relayPort_).fd, 0);

    core::RegDwordValue(settings::kAllowLanClients).Set(1);
    ASSERT_TRUE(relay_.Start(static_cast<uint16_t>(relayPort_), "127.0.0.1", 1));
    EXPECT_GE(connectTo(*lan, relayPort_).fd, 0);
}

// With a raw socket as the upstream proxy: the exact bytes it receives.
class RelayRawTest : public RelayTest {
  protected:
    void SetUp() override {
        upstream_ = listenLoopback(upstreamPort_);
        ASSERT_GE(upstream_.fd, 0);
        ASSERT_TRUE(start("127.0.0.1", upstreamPort_));
    }
    Fd browser() { return connectTo(INADDR_LOOPBACK, relayPort_); }
    Fd upstream_;
    int upstreamPort_ = 0;
};

TEST_F(RelayRawTest, HeadInPiecesIsForwardedWholeWithBody) {
    const Fd b = browser();
    ASSERT_GE(b.fd, 0);
    for (const char* piece : {"POST http://o/f HTTP/1.1\r\nHo", "st: o\r\nContent-Length: 9\r",
                              "\nProxy-Connection: keep-alive\r\n\r\nab", "c=1&d=2"}) {
        sendText(b, piece);
        std::this_thread::sleep_for(30ms);
    }
    const Fd up = acceptWithin(upstream_, 10s);
    ASSERT_GE(up.fd, 0);
    const std::string want =
        "POST http://o/f HTTP/1.1\r\nHost: o\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
        "abc=1&d=2";
    EXPECT_EQ(readBytes(up, want.size()), want);
    sendText(up, "HTTP/1.0 200 OK\r\n\r\n<script>");
    ::shutdown(up.fd, SHUT_WR);
    bool closed = false;
    EXPECT_EQ(readBytes(b, 0, &closed), "HTTP/1.0 200 OK\r\n\r\n<script>");
    EXPECT_TRUE(closed);
    EXPECT_EQ(core::RegStringValue(settings::kLastDomain).Get(), "o");
}

TEST_F(RelayRawTest, RefusedHeadsNeverReachTheUpstream) {
    struct Case {
        const char* name;
        std::string sent;
        bool halfClose;
    } cases[] = {
        {"nothing", "", true},
        {"cut_head", "GET http://o/ HTTP/1.1\r\nHost: o\r\n", true},
        {"head_too_large", "GET http://o/ HTTP/1.1\r\nX: " + std::string(25001, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fd b = browser();
        ASSERT_GE(b.fd, 0);
        sendText(b, c.sent);
        if (c.halfClose) ::shutdown(b.fd, SHUT_WR);
        bool closed = false;
        EXPECT_EQ(readBytes(b, 0, &closed), "");
        EXPECT_TRUE(closed);
        EXPECT_LT(acceptWithin(upstream_, 300ms).fd, 0);
    }
}

TEST_F(RelayRawTest, TunnelRelaysBothWaysWithHalfCloseAndNoFilter) {
    core::RegDwordValue(settings::kEnableJS).Set(1);
    const Fd b = browser();
    sendText(b, "CONNECT o:443 HTTP/1.1\r\nHost: o:443\r\n\r\n");
    const Fd up = acceptWithin(upstream_, 10s);
    ASSERT_GE(up.fd, 0);
    const std::string connect =
        "CONNECT o:443 HTTP/1.1\r\nHost: o:443\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(readBytes(up, connect.size()), connect);
    sendText(up, "HTTP/1.1 200 Connection established\r\n\r\n");
    EXPECT_EQ(readBytes(b, 39), "HTTP/1.1 200 Connection established\r\n\r\n");

    sendText(b, "ping <script>");
    ::shutdown(b.fd, SHUT_WR);
    bool closed = false;
    EXPECT_EQ(readBytes(up, 0, &closed), "ping <script>");
    EXPECT_TRUE(closed);  // the browser's end was passed on, the answer still flows
    sendText(up, "pong <script>");
    ::shutdown(up.fd, SHUT_WR);
    EXPECT_EQ(readBytes(b, 0, &closed), "pong <script>");
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace cl::relay
