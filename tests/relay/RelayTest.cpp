// The relay end to end on loopback: curl as the browser, a real tinyproxy as the upstream
// proxy, our own origin server (and openssl s_server for HTTPS); raw sockets where the exact
// bytes on the upstream side matter.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "relay/ConnectionThreads.h"
#include "relay/LastDomainWriter.h"
#include "relay/LocalProxyRelay.h"
#include "tests/support/Net.h"
#include "tests/support/OriginServer.h"
#include "tests/support/PortProgram.h"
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
    int get() const { return fd; }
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

// Waits (at most 10 s) until every connection thread of the relay has ended, so whatever
// they were going to do is done.
bool connectionsEnded() {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (LocalProxyRelay::ActiveConnections() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    return LocalProxyRelay::ActiveConnections() == 0;
}

// Waits (at most 10 s) until bytes wait unread at s and the relay has stopped adding to them:
// the pipe from the upstream is full up to this reader.
bool pipeFullUpTo(const Fd& s) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    int before = -1;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{s.fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        int queued = 0;
        ::ioctl(s.fd, FIONREAD, &queued);
        if (queued > 0 && queued == before) return true;
        before = queued;
    }
    return false;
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
        // A LastDomain write still pending must land in this test's prefix, not the next.
        EXPECT_TRUE(LastDomainWriter::waitIdle(40s));
        // Every connection thread must end once its peers are gone.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (LocalProxyRelay::ActiveConnections() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(LocalProxyRelay::ActiveConnections(), 0);
    }
    bool start(const std::string& host, int upstreamPort) {
        // Port 0: the relay takes a free port and names it, so nothing races for it.
        const bool ok = relay_.Start(0, host, upstreamPort);
        relayPort_ = relay_.localPort();
        return ok;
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
    // LastDomain is written off the data path: what it holds once the writer is idle.
    static std::string lastDomain() {
        LastDomainWriter::waitIdle(40s);
        return core::RegStringValue(settings::kLastDomain).Get();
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
    EXPECT_EQ(lastDomain(), "127.0.0.1");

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

// An upstream that is no HTTP proxy: the browser gets a 502 naming it and what it is, never
// the upstream's bytes as an answer (curl would call them HTTP/0.9); a CONNECT refused by a
// real HTTP proxy passes its status on.
TEST_F(RelayTest, NonHttpUpstreamGetsTheBrowserA502NamingIt) {
    const test::PortProgram socks = test::microsocks();
    ASSERT_TRUE(socks.running());
    const int socksPort = socks.port();
    // A peer that answers anything with a line of another protocol.
    int garbagePort = 0;
    const Fd garbageListener = listenLoopback(garbagePort);
    std::atomic<bool> done{false};
    std::thread garbage([&] {
        while (!done) {
            Fd c = acceptWithin(garbageListener, 50ms);
            if (c.fd < 0) continue;
            pollfd p{c.fd, POLLIN, 0};
            char buf[1024];
            if (::poll(&p, 1, 2000) > 0) (void)!::recv(c.fd, buf, sizeof buf, 0);
            sendText(c, "SSH-2.0-OpenSSH_9.2\r\n");
        }
    });
    test::Tinyproxy plainOnly(world_.dir() + "/plain", "ConnectPort 1");
    ASSERT_TRUE(plainOnly.running());
    test::OriginServer origin;
    ASSERT_TRUE(origin.running());

    struct Case {
        const char* name;
        int upstreamPort;
        bool https;
        std::string reason;  // "" : a real proxy's own refusal passes on
    };
    const Case cases[] = {
        {"SOCKS5, plain request", socksPort, false, "it is a SOCKS5 server, not an HTTP proxy"},
        {"SOCKS5, CONNECT", socksPort, true, "it is a SOCKS5 server, not an HTTP proxy"},
        {"garbage, plain request", garbagePort, false, "it is not an HTTP proxy"},
        {"garbage, CONNECT", garbagePort, true, "it is not an HTTP proxy"},
        {"CONNECT refused by tinyproxy", plainOnly.port(), true, ""},
    };
    ASSERT_TRUE(start("127.0.0.1", socksPort));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relay_.SetUpstream("127.0.0.1", c.upstreamPort);
        const std::string out = file("out");
        std::filesystem::remove(out);
        std::filesystem::remove(out + ".head");
        const auto r = curl({c.https ? "https://127.0.0.1:9/" : origin.url("/page")}, out);
        EXPECT_EQ(r.err.find("HTTP/0.9"), std::string::npos) << r.err;
        const std::string proxy = "127.0.0.1:" + std::to_string(c.upstreamPort);
        if (c.reason.empty()) {
            EXPECT_NE(r.err.find("403"), std::string::npos) << r.err;
            continue;
        }
        if (c.https) {
            // curl names the CONNECT answer's status and keeps no body of it.
            EXPECT_NE(r.err.find("502"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(read(out + ".head").rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u)
            << read(out + ".head");
        const std::string body = read(out);
        EXPECT_NE(body.find("The proxy " + proxy + " cannot carry this request: " + c.reason),
                  std::string::npos)
            << body;
    }
    done = true;
    garbage.join();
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
    EXPECT_EQ(readBytes(b, 0, &closed), "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n<script>");
    EXPECT_TRUE(closed);
    EXPECT_EQ(lastDomain(), "o");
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
        {"no_url_or_version", "GET\r\nHost: o\r\n\r\n", false},
        {"line_without_colon", "GET http://o/ HTTP/1.1\r\nHost o\r\n\r\n", false},
        {"blank_before_colon",
         "POST http://o/ HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n", false},
        {"folded_transfer_encoding",
         "POST http://o/ HTTP/1.1\r\nX-A: 1\r\n Transfer-Encoding: chunked\r\n\r\n", false},
        {"two_lengths",
         "POST http://o/ HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false},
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
        // Once the connection's thread has ended, an upstream connect it made would wait in
        // the listener's queue.
        ASSERT_TRUE(connectionsEnded());
        EXPECT_LT(acceptWithin(upstream_, 0ms).fd, 0);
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

// ---- scripted upstreams ----

// Runs `script` on the next connection to `listener`, on its own thread.
class Scripted {
  public:
    Scripted(const Fd& listener, std::function<void(Fd&)> script)
        : thread_([&listener, script = std::move(script)] {
              Fd conn = acceptWithin(listener, 20s);
              if (conn.fd >= 0) script(conn);
          }) {}
    ~Scripted() { thread_.join(); }

  private:
    std::thread thread_;
};

// Reads a request head (up to its empty line) from an upstream connection.
std::string readHead(const Fd& s) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(s.fd, &c, 1, 0) == 1)
        head.push_back(c);
    return head;
}

void resetClose(Fd& s) {
    const linger abort{1, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    s = Fd();
}

int countEntries(const char* dir) {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir),
                                          std::filesystem::directory_iterator()));
}

TEST_F(RelayRawTest, HalfClosedSlowReaderGetsEveryByte) {
    // The browser ends its sending side at once and reads only after a while; the answer,
    // closed by the upstream, must arrive whole on the splice path, through the filter, and
    // in a tunnel. It is more than the kernel buffers of both sockets hold, so the relay still
    // has bytes to pass on when the upstream has closed.
    const std::string payload = test::OriginServer::pattern(16 * 1024 * 1024);
    for (const char* mode : {"plain", "filtered", "tunnel"}) {
        SCOPED_TRACE(mode);
        const bool tunnel = std::string(mode) == "tunnel";
        core::RegDwordValue(settings::kEnableJS).Set(std::string(mode) == "filtered" ? 1 : 0);
        const std::string head =
            tunnel ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.0 200 OK\r\n\r\n";
        std::string upstreamGot;
        {
            Scripted up(upstream_, [&](Fd& c) {
                upstreamGot = readHead(c);
                sendText(c, head);
                sendText(c, payload);
            });
            const Fd b = browser();
            sendText(b, tunnel ? "CONNECT o:443 HTTP/1.1\r\nHost: o:443\r\n\r\n"
                               : "GET http://o/big HTTP/1.1\r\nHost: o\r\n\r\n");
            ::shutdown(b.fd, SHUT_WR);
            ASSERT_TRUE(pipeFullUpTo(b));  // a reader that comes late
            bool closed = false;
            const std::string got = readBytes(b, 0, &closed, 30s);
            EXPECT_TRUE(closed);
            const std::string wantHead =
                tunnel ? head : "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n";
            ASSERT_EQ(got.size(), wantHead.size() + payload.size());
            EXPECT_EQ(got.substr(0, wantHead.size()), wantHead);
            EXPECT_TRUE(got.compare(wantHead.size(), payload.size(), payload) == 0);
        }
        EXPECT_NE(upstreamGot.find("Connection: close"), std::string::npos);
    }
}

TEST_F(RelayRawTest, OnlyTheDeclaredRequestEverGoesUpstream) {
    // The upstream answers and keeps its connection open, as proxies ignoring "Connection:
    // close" do; whatever the browser sends after its request's body must never reach it.
    core::RegDwordValue(settings::kRelayIdleTimeOut).Set(300);
    const std::string second =
        "GET http://o/two HTTP/1.1\r\nHost: o\r\nIf-None-Match: \"x\"\r\n\r\n";
    struct Case {
        const char* name;
        std::string first;  // sent at once
        std::string later;  // sent after the answer
        std::string upstreamGets;
    } cases[] = {
        {"get_then_reuse", "GET http://o/one HTTP/1.1\r\nHost: o\r\nConnection: keep-alive\r\n\r\n",
         second, "GET http://o/one HTTP/1.1\r\nHost: o\r\nConnection: close\r\n\r\n"},
        {"length_body_then_pipelined",
         "POST http://o/f HTTP/1.1\r\nHost: o\r\nContent-Length: 3\r\n\r\nabc" + second, "",
         "POST http://o/f HTTP/1.1\r\nHost: o\r\nContent-Length: 3\r\nConnection: "
         "close\r\n\r\nabc"},
        {"chunked_body_behind_bare_lf_then_pipelined",
         "POST http://o/f HTTP/1.1\nHost: o\nX-A: 1\nTransfer-Encoding: chunked\n\n"
         "3\r\nabc\r\n0\r\n\r\n" +
             second,
         second,
         "POST http://o/f HTTP/1.1\r\nHost: o\r\nX-A: 1\r\nTransfer-Encoding: chunked\r\n"
         "Connection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string upstreamGot;
        {
            Scripted up(upstream_, [&](Fd& conn) {
                upstreamGot = readHead(conn);
                sendText(conn,
                         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n"
                         "Keep-Alive: timeout=60\r\n\r\nok");
                // Everything else until the relay ends the exchange (its idle limit).
                upstreamGot += readBytes(conn, 0, nullptr, 20s);
            });
            const Fd b = browser();
            sendText(b, c.first);
            const std::string want =
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            EXPECT_EQ(readBytes(b, want.size()), want);
            sendText(b, c.later);
            bool closed = false;
            EXPECT_EQ(readBytes(b, 0, &closed, 20s), "");
            EXPECT_TRUE(closed);
        }
        EXPECT_EQ(upstreamGot, c.upstreamGets);
    }
}

TEST_F(RelayRawTest, IdleAndSlowBrowsersAndSilentExchangesAreClosed) {
    core::RegDwordValue(settings::kRelayHeadTimeOut).Set(300);
    core::RegDwordValue(settings::kRelayIdleTimeOut).Set(300);
    std::vector<Fd> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(browser());
    const Fd slow = browser();
    const std::string partial = "GET http://o/ HTTP/1.1\r\nHost: o\r\n";
    bool slowClosed = false;
    for (std::size_t i = 0; i < partial.size() && !slowClosed; ++i) {
        if (::send(slow.fd, &partial[i], 1, MSG_NOSIGNAL) != 1) slowClosed = true;
        pollfd p{slow.fd, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) slowClosed = true;
    }
    EXPECT_TRUE(slowClosed || readBytes(slow, 0, &slowClosed, 10s).empty());
    EXPECT_TRUE(slowClosed);
    for (const Fd& b : idle) {
        bool closed = false;
        EXPECT_EQ(readBytes(b, 0, &closed, 10s), "");
        EXPECT_TRUE(closed);
    }
    EXPECT_LT(acceptWithin(upstream_, 100ms).fd, 0);

    // A tunnel in which neither side sends: both sockets are closed.
    bool upstreamClosed = false;
    {
        Scripted up(upstream_, [&](Fd& c) {
            readHead(c);
            sendText(c, "HTTP/1.1 200 Connection established\r\n\r\n");
            readBytes(c, 0, &upstreamClosed, 20s);
        });
        const Fd b = browser();
        sendText(b, "CONNECT o:443 HTTP/1.1\r\nHost: o:443\r\n\r\n");
        bool closed = false;
        EXPECT_EQ(readBytes(b, 0, &closed, 20s), "HTTP/1.1 200 Connection established\r\n\r\n");
        EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(upstreamClosed);
}

TEST_F(RelayTest, UpstreamThatNeverAnswersTheConnectIsGivenUpAfterTheIdleLimitOrAtStop) {
    // A listener whose accept queue is full swallows further SYNs: a connect to it would wait
    // for the system's SYN retries, minutes.
    test::Listener full(0);
    ASSERT_TRUE(full.fill());
    ASSERT_TRUE(start("127.0.0.1", full.port()));
    struct Case {
        const char* name;
        std::uint32_t idleMs;  // 0: no limit
        bool stop;
    } cases[] = {{"idle_limit", 300, false}, {"stop", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::RegDwordValue(settings::kRelayIdleTimeOut).Set(c.idleMs);
        // The connection of the case before may still be ending.
        auto waitActive = [](int n) {
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (LocalProxyRelay::ActiveConnections() != n &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(10ms);
            return LocalProxyRelay::ActiveConnections();
        };
        ASSERT_EQ(waitActive(0), 0);
        const Fd b = connectTo(INADDR_LOOPBACK, relayPort_);
        ASSERT_GE(b.fd, 0);
        sendText(b, "GET http://o/ HTTP/1.1\r\nHost: o\r\n\r\n");
        if (c.stop) {
            // Stopped once the connection is taken: its upstream connect is under way or next.
            ASSERT_EQ(waitActive(1), 1);
            relay_.Stop();
        }
        bool closed = false;
        EXPECT_EQ(readBytes(b, 0, &closed, 20s), "");
        EXPECT_TRUE(closed);
    }
}

TEST_F(RelayTest, SilentSocksOrTlsUpstreamGivesThePageWithinTheIdleLimit) {
    // Accepted by the kernel, never answered: the greeting or the handshake waits in vain.
    test::Listener silent;
    core::RegDwordValue(settings::kRelayIdleTimeOut).Set(300);
    const struct {
        ProxyScheme scheme;
        const char* says;
    } cases[] = {{ProxyScheme::Socks5, "it did not answer in time"},
                 {ProxyScheme::Socks4a, "it did not answer in time"},
                 {ProxyScheme::Https, "it did not finish the TLS handshake in time"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(schemeName(c.scheme));
        ASSERT_TRUE(relay_.Start(0, ProxyAddress{c.scheme, "u", "p", "127.0.0.1", silent.port()}));
        relayPort_ = relay_.localPort();
        for (const char* request : {"GET http://o.example/ HTTP/1.1\r\nHost: o.example\r\n\r\n",
                                    "CONNECT o.example:443 HTTP/1.1\r\n\r\n"}) {
            const Fd b = connectTo(INADDR_LOOPBACK, relayPort_);
            ASSERT_GE(b.fd, 0);
            sendText(b, request);
            bool closed = false;
            const std::string answer = readBytes(b, 0, &closed, 20s);
            EXPECT_TRUE(closed);
            EXPECT_EQ(answer.rfind("HTTP/1.1 502 ", 0), 0u) << answer;
            EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
        }
    }
}

TEST_F(RelayTest, UpstreamAtAnIpv6AddressIsReachedAsWritten) {
    test::OriginServer origin;
    const int port = test::freePort();
    test::Process socks({"microsocks", "-i", "::1", "-p", std::to_string(port)});
    // Listening once a connect to [::1]:port is taken.
    auto listening = [port] {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        const Fd s{::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        return s.fd >= 0 && ::connect(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    };
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!listening() && std::chrono::steady_clock::now() < end && !socks.wait(20ms)) {
    }
    if (!listening()) GTEST_SKIP() << "no SOCKS5 server on ::1 (no IPv6 loopback?)";
    const auto upstream = parseProxyAddress("socks5://[::1]:" + std::to_string(port));
    ASSERT_TRUE(upstream.address) << upstream.reason;
    ASSERT_TRUE(relay_.Start(0, *upstream.address));
    relayPort_ = relay_.localPort();
    const auto r = curl({origin.url("/ip")}, file("ip"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(file("ip")), "127.0.0.1");
}

TEST_F(RelayRawTest, UpstreamResetReachesTheBrowserAsReset) {
    for (const char* mode : {"plain", "filtered", "tunnel"}) {
        SCOPED_TRACE(mode);
        const bool tunnel = std::string(mode) == "tunnel";
        core::RegDwordValue(settings::kEnableJS).Set(std::string(mode) == "filtered" ? 1 : 0);
        // The reset comes once the answer has begun to reach the browser.
        std::promise<void> answerArrived;
        Scripted up(upstream_, [&, arrived = answerArrived.get_future().share()](Fd& c) {
            readHead(c);
            sendText(c, tunnel ? "HTTP/1.1 200 Connection established\r\n\r\npart"
                               : "HTTP/1.0 200 OK\r\n\r\npart");
            arrived.wait_for(20s);
            resetClose(c);
        });
        const Fd b = browser();
        sendText(b, tunnel ? "CONNECT o:443 HTTP/1.1\r\nHost: o:443\r\n\r\n"
                           : "GET http://o/ HTTP/1.1\r\nHost: o\r\n\r\n");
        pollfd first{b.fd, POLLIN, 0};
        const bool arrived = ::poll(&first, 1, 20000) == 1;
        answerArrived.set_value();
        ASSERT_TRUE(arrived);
        // Read until the end: a reset, not an orderly close.
        char buf[4096];
        ssize_t n;
        pollfd p{b.fd, POLLIN, 0};
        do {
            ASSERT_EQ(::poll(&p, 1, 20000), 1);
            n = ::recv(b.fd, buf, sizeof buf, 0);
        } while (n > 0);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(errno, ECONNRESET);
    }
}

TEST_F(RelayRawTest, FilterAsksForUncompressedAnswers) {
    // A gzip origin behind a proxy: it compresses when asked to. With the filter on, the
    // request goes without Accept-Encoding and the scripts come back disabled.
    static const unsigned char kGzipPage[] = {
        0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xb3, 0xc9, 0x28,
        0xc9, 0xcd, 0xb1, 0xb3, 0x29, 0x4e, 0x2e, 0xca, 0x2c, 0x28, 0xb1, 0x4b, 0xcc,
        0x49, 0x2d, 0x2a, 0xd1, 0x30, 0xd4, 0xb4, 0xd1, 0x87, 0x0a, 0xd8, 0xe8, 0x83,
        0xe5, 0x01, 0x0b, 0x2b, 0x68, 0x77, 0x26, 0x00, 0x00, 0x00};
    const std::string page = "<html><script>alert(1)</script></html>";
    auto serve = [&](Fd& c) {
        const std::string head = readHead(c);
        std::string lower = head;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.find("accept-encoding: gzip") != std::string::npos) {
            sendText(c, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                            std::to_string(sizeof kGzipPage) + "\r\n\r\n");
            sendText(c, std::string(reinterpret_cast<const char*>(kGzipPage), sizeof kGzipPage));
        } else {
            sendText(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                            "\r\n\r\n" + page);
        }
    };
    for (std::uint32_t filter : {0u, 1u}) {
        SCOPED_TRACE(filter);
        core::RegDwordValue(settings::kEnableJS).Set(filter);
        Scripted up(upstream_, serve);
        const auto r = curl({"--compressed", "http://o/page"}, file("page"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(read(file("page")), filter ? "<html><noscri>alert(1)</noscri></html>" : page);
    }
}

TEST_F(RelayRawTest, StoreLockedByAnotherProcessStallsNoRequest) {
    ASSERT_EQ(lastDomain(), "");
    // Another process holds a write transaction on the settings store until it is stopped.
    const std::string ready = file("locked");
    test::Process locker({test::programPath("registry_locker"), ready});
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(ready));
    for (const char* host : {"first.example", "second.example"}) {
        SCOPED_TRACE(host);
        Scripted up(upstream_, [](Fd& c) {
            readHead(c);
            sendText(c, "HTTP/1.0 200 OK\r\n\r\nok");
        });
        const Fd b = browser();
        sendText(b, std::string("GET http://") + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        bool closed = false;
        // Well within the store's own 30 s wait: the request never waits for the store.
        EXPECT_EQ(readBytes(b, 0, &closed, 10s), "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nok");
        EXPECT_TRUE(closed);
    }
    EXPECT_FALSE(locker.wait(0ms).has_value());  // still holding the store
    locker.stop();
    // Written once the store is free again: the latest host.
    EXPECT_EQ(lastDomain(), "second.example");
}

TEST_F(RelayTest, BurstOfConnectionsLeavesOnlyTheParkedThreads) {
    test::OriginServer origin;  // answers absolute-form requests itself, as a proxy would
    ASSERT_TRUE(origin.running());
    origin.setPage("burst");
    ASSERT_TRUE(start("127.0.0.1", origin.port()));
    const std::string req = "GET " + origin.url("/page") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto once = [&] {
        const auto got = test::exchange(relayPort_, req);
        return got && got->size() > 5 && got->substr(got->size() - 5) == "burst";
    };
    ASSERT_TRUE(once());  // the LastDomain writer's thread exists from here on
    auto settle = [] {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (LocalProxyRelay::ActiveConnections() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        LastDomainWriter::waitIdle(20s);
    };
    settle();
    const int threadsBefore = countEntries("/proc/self/task") - LocalProxyRelay::ParkedThreads();
    const int fdsBefore = countEntries("/proc/self/fd");

    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 50; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (once()) ++ok;
        });
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(ok.load(), 1000);
    settle();
    // The origin's threads end a moment after their connections: wait for the count to settle.
    auto threadsNow = [] {
        return countEntries("/proc/self/task") - LocalProxyRelay::ParkedThreads();
    };
    const auto end = std::chrono::steady_clock::now() + 20s;
    while ((threadsNow() != threadsBefore || countEntries("/proc/self/fd") != fdsBefore) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_LE(LocalProxyRelay::ParkedThreads(), ConnectionThreads::kMaxParked);
    EXPECT_EQ(threadsNow(), threadsBefore);
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore);
}

}  // namespace
}  // namespace cl::relay
