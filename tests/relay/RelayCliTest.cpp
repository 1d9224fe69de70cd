// cloakline-cli relay: settings as defaults, a working relay until SIGTERM, a clear failure.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/Net.h"
#include "tests/support/OriginServer.h"
#include "tests/support/PortProgram.h"
#include "tests/support/Process.h"
#include "tests/support/RelayProcess.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"

namespace cl::relay {
namespace {

namespace settings = core::settings;

class RelayCliTest : public test::PrefixTest {};

// The CLI gets no flags here, so both the listening port and the upstream must come from the
// settings written just above it.
TEST_F(RelayCliTest, RelaysWithPortAndUpstreamFromSettingsUntilTerminated) {
    test::OriginServer origin;
    test::Tinyproxy proxy(world_.dir() + "/tp");
    ASSERT_TRUE(origin.running() && proxy.running());
    origin.setPage("hello");
    const int port = test::freePort();
    core::RegDwordValue(settings::kLocalPort).Set(static_cast<std::uint32_t>(port));
    // The stored name carries a "->Nowhere (anonymous)" suffix after the address, and the log
    // check below expects only proxy.address() as the upstream, so the relay must keep just the
    // part before "->".
    core::RegStringValue(settings::kProxyName).Set(proxy.address() + "->Nowhere (anonymous)");

    const std::string err = world_.dir() + "/relay.err";
    // The relay's stderr goes to the err file, which is read after the process has ended.
    test::Process relay({test::programPath("cloakline-cli"), "relay"}, "", err);
    // The relay binds after it has started, so the test waits until the port accepts before it
    // sends a request.
    ASSERT_TRUE(test::waitForPort(port));
    const auto got =
        test::exchange(port, "GET " + origin.url("/page") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->substr(0, 12), "HTTP/1.1 200");
    // The last five bytes are the page body set above.
    EXPECT_EQ(got->substr(got->size() - 5), "hello");
    // The relay must end with exit code 0 rather than die by a signal; a non-zero status is
    // printed on failure.
    const int status = relay.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(
        platform::readFile(err).value_or("").find("listening on 127.0.0.1:" + std::to_string(port) +
                                                  ", upstream " + proxy.address()),
        std::string::npos);
}

TEST_F(RelayCliTest, FailsClearly) {
    // A first relay holds the port, so the second one started below cannot listen on it.
    test::RelayProcess holder("127.0.0.1:1");
    ASSERT_TRUE(holder.running());
    const int port = holder.port();
    ASSERT_TRUE(test::waitForPort(port));
    auto r = test::run({test::programPath("cloakline-cli"), "relay", "--port", std::to_string(port),
                        "--upstream", "127.0.0.1:1"});
    // Exit code 1 marks a failure while running (listen, port file); code 2, checked below, marks
    // bad or missing arguments.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot listen on port " + std::to_string(port)), std::string::npos)
        << r.err;

    r = test::run({test::programPath("cloakline-cli"), "relay", "--port", "1"});  // no ProxyName
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no upstream proxy"), std::string::npos) << r.err;
    r = test::run({test::programPath("cloakline-cli"), "relay", "--upstream", "nohost"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not HOST:PORT: nohost"), std::string::npos) << r.err;
    // Port 0 lets the bind succeed; the port file's parent folder does not exist, so the write
    // fails after listening.
    r = test::run({test::programPath("cloakline-cli"), "relay", "--port", "0", "--upstream",
                   "127.0.0.1:1", "--port-file", world_.dir() + "/missing/port"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write the port"), std::string::npos) << r.err;
}

TEST_F(RelayCliTest, PasswordFromStandardInputReachesASocksProxyAndIsNeverPrinted) {
    test::OriginServer origin;
    test::PortProgram socks([](int port) {
        return std::vector<std::string>{
            "microsocks", "-i",    "127.0.0.1", "-p",    std::to_string(port),
            "-u",         "alice", "-P",        "s3cret"};
    });
    ASSERT_TRUE(origin.running() && socks.running());
    const std::string portFile = world_.dir() + "/port", err = world_.dir() + "/relay.err";
    // sh -c passes the program path as $0; printf feeds the password on stdin, and exec makes the
    // handle the relay itself rather than the shell.
    test::Process relay({"sh", "-c",
                         "printf 's3cret\\n' | exec \"$0\" relay --port 0 --upstream "
                         "socks5://alice@" +
                             socks.address() + " --password-stdin --port-file " + portFile,
                         test::programPath("cloakline-cli")},
                        "", err);
    // With --port 0 the relay picks a free port and writes it to portFile.
    const int port = test::readPortFile(portFile, relay);
    ASSERT_GT(port, 0) << platform::readFile(err).value_or("");
    // One absolute-form GET and one CONNECT tunnel carrying an origin-form GET, both through the
    // authenticated SOCKS5 upstream.
    for (const char* form : {"GET %s HTTP/1.1\r\nHost: x\r\n\r\n",
                             "CONNECT 127.0.0.1:%d HTTP/1.1\r\n\r\nGET /ip HTTP/1.1\r\n\r\n"}) {
        char request[256];
        if (form[0] == 'G')
            std::snprintf(request, sizeof request, form, origin.url("/ip").c_str());
        else
            std::snprintf(request, sizeof request, form, origin.port());
        const auto got = test::exchange(port, request);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->substr(0, 12), "HTTP/1.1 200") << *got;
        EXPECT_EQ(got->substr(got->size() - 9), "127.0.0.1") << *got;
    }
    relay.stop();
    const std::string log = platform::readFile(err).value_or("");
    EXPECT_NE(log.find("upstream socks5://alice@" + socks.address()), std::string::npos) << log;
    // The password was given only on stdin and must not appear anywhere in the log.
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

// Connections waiting in the accept queue of the loopback listener on `port` (-1 if none).
int acceptQueue(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char local[16];
    // /proc/net/tcp writes the local address in hex with the port as four uppercase digits; port
    // 8080 gives "0100007F:1F90".
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string sl, addr, remote, state, queues;
        // The fifth column is "tx_queue:rx_queue"; for a socket in state 0A (listen), rx_queue
        // counts connections waiting to be accepted.
        f >> sl >> addr >> remote >> state >> queues;
        if (addr == local && state == "0A")
            return static_cast<int>(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    // -1 means no listening socket was found for that port.
    return -1;
}

TEST_F(RelayCliTest, ShortOfDescriptorsNewConnectionsAreRefusedNotThoseInProgress) {
    test::OriginServer origin;  // answers absolute-form requests itself, as a proxy would
    ASSERT_TRUE(origin.running());
    origin.setPage("fine");
    const std::string portFile = world_.dir() + "/relay.port";
    // A hard limit the relay cannot raise: a few dozen descriptors in all.
    test::Process relay({"sh", "-c",
                         "ulimit -n 48 && exec '" + test::programPath("cloakline-cli") +
                             "' relay --port 0 --port-file '" + portFile +
                             "' --upstream 127.0.0.1:" + std::to_string(origin.port())});
    const int port = test::readPortFile(portFile, relay);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(test::waitForPort(port));
    // The probe of waitForPort was a connection too; let it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::vector<int> conns;
    // Sixty connections are more than 48 descriptors can serve, so some must be refused while
    // others are kept.
    for (int i = 0; i < 60; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        conns.push_back(fd);
    }
    // Every connection is taken off the queue at once: kept or refused, none left waiting.
    for (int i = 0; i < 500 && acceptQueue(port) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(acceptQueue(port), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Refused ones are closed before they sent anything; every one kept gets its answer.
    int refused = 0, answered = 0;
    const std::string req = "GET " + origin.url("/page") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int fd : conns) {
        pollfd p{fd, POLLIN, 0};
        // A zero-timeout poll that reports readable on a socket that has sent nothing means end of
        // stream or reset, so the relay has closed it.
        if (::poll(&p, 1, 0) == 1) {
            ++refused;
            continue;
        }
        ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(req.size()));
    }
    for (int fd : conns) {
        std::string got;
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        ssize_t n;
        // Reads until end of stream, or until 10 s pass with no data.
        while (::poll(&p, 1, 10000) == 1 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            got.append(buf, static_cast<std::size_t>(n));
        if (got.size() > 4 && got.substr(got.size() - 4) == "fine") ++answered;
        ::close(fd);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(answered, 0);
    // Each connection must be counted exactly once, either refused or answered.
    EXPECT_EQ(refused + answered, 60);
    // And once they are gone, the relay serves again.
    const auto after = test::exchange(port, req);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->substr(after->size() - 4), "fine");
}

}  // namespace
}  // namespace cl::relay
