// Passing means carrying: every kind of peer a proxy list offers, real ones on loopback where
// there are (tinyproxy as it is, with a password, with CONNECT refused; microsocks; openssl's
// TLS server), small stand-ins where there are none, each through the single test, a Proxy
// Driver worker, the re-test and clservice's probe, with the verdict and the words each gives.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/UniqueFd.h"
#include "proxylist/ProxyPasswords.h"
#include "relay/ProxyKind.h"
#include "services/clservice/ProxyProbe.h"
#include "tester/CarryCheck.h"
#include "tester/DriverTestTask.h"
#include "tester/ProxyTestWindowModel.h"
#include "tester/RetestTask.h"
#include "tester/SingleTestTask.h"
#include "tests/support/Keyring.h"
#include "tests/support/Net.h"
#include "tests/support/PortProgram.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"
#include "tests/tester/ScriptedProxy.h"

namespace cl::tester {
namespace {
using namespace std::chrono_literals;

// A loopback peer that runs `serve` on each connection it accepts, one at a time.
class StandIn {
  public:
    explicit StandIn(std::function<void(int)> serve) : serve_(std::move(serve)) {
        fd_ = platform::UniqueFd(test::listenLoopback(16, port_));
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_.get(), POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                platform::UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (c) serve_(c.get());
            }
        });
    }
    ~StandIn() {
        stop_ = true;
        thread_.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    std::function<void(int)> serve_;
    platform::UniqueFd fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Up to `limit` bytes the peer sent within a moment (a request, a greeting).
std::string readSome(int fd, std::size_t limit = 512) {
    std::string got;
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    while (got.size() < limit && ::poll(&p, 1, 500) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        if (got.find("\r\n\r\n") != std::string::npos || got.size() >= 9) break;
    }
    return got;
}

class RecordingTable : public DriverTable {
  public:
    HandedRow NextProxy(const core::StopToken&) override { return {}; }
    void setCells(const core::StopToken&, int,
                  std::initializer_list<std::pair<Column, std::string>> cells) override {
        for (const auto& [c, v] : cells)
            row[c] = v;
    }
    DriverRow row;
};

class OneRowList : public RetestList {
  public:
    explicit OneRowList(std::string address) { row_.address = std::move(address); }
    std::optional<Row> firstNotDone(const Done& done) const override {
        if (removed || done.count(row_.address)) return std::nullopt;
        return row_;
    }
    void setResponseTime(const Row&, const std::string&) override {}
    void remove(const Row&) override { removed = true; }
    void replace(const Row&, const std::string&, const std::string& speed) override {
        replacedSpeed = speed;
    }
    void save() override {}
    bool removed = false;
    std::string replacedSpeed;

  private:
    Row row_;
};

struct Case {
    const char* name;
    std::string address;
    bool carried;
    bool httpsRefused;
    std::string reason;
    // The judge's word on a carried one (what clservice's probe needs is "anonymous)").
    std::string anonymity = "(anonymous)";
    bool reasonIsPrefix = false;  // the rest is libcurl's own message
};

void expectReason(const std::string& got, const Case& c) {
    if (c.reasonIsPrefix)
        EXPECT_EQ(got.rfind(c.reason, 0), 0u) << got;
    else
        EXPECT_EQ(got, c.reason);
}

// The single test, a Proxy Driver worker, the re-test and clservice's probe on one peer.
void throughEveryTest(const Case& c) {
    SCOPED_TRACE(c.name);
    // The single test: its result, FAIL, and one row naming the reason.
    {
        core::RegDwordValue(core::settings::kFAIL).Set(0);
        ProxyTestWindowModel window(c.address);
        window.Start();
        ASSERT_TRUE(window.WaitDone(30s));
        EXPECT_EQ(window.result(), c.carried ? 1 : -1);
        EXPECT_EQ(core::RegDwordValue(core::settings::kFAIL).Get(), c.carried ? 0u : 1u);
        const auto rows = window.rows();
        std::vector<TestWindowRow> reasons;
        for (const auto& r : rows)
            if (r.task == kRowReason) reasons.push_back(r);
        if (c.reason.empty()) {
            EXPECT_TRUE(reasons.empty());
        } else {
            ASSERT_EQ(reasons.size(), 1u);
            expectReason(reasons[0].response, c);
        }
        if (!c.carried) {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows[0], (TestWindowRow{kRowNotAvailable, kResponseFailure}));
            EXPECT_EQ(window.status(), kStatusFailedConnect);
        }
    }
    // A Proxy Driver worker: the Part's texts, the reason in Details.
    {
        core::RegDwordValue(core::settings::kFAIL).Set(0);
        RecordingTable table;
        DriverTestTask worker(table);
        worker.testRow({c.address, 0});
        EXPECT_EQ(table.row[kStatus], c.carried ? "Tested" : "Failed");
        EXPECT_EQ(table.row[kAvailable], c.carried ? "Available" : "Not Available");
        if (c.carried) {
            EXPECT_EQ(table.row[kDetails].find("<no HTTPS>") != std::string::npos, c.httpsRefused)
                << table.row[kDetails];
        } else {
            expectReason(table.row[kDetails], c);
            EXPECT_EQ(table.row[kDownloadSpeed], kNA);
            EXPECT_EQ(core::RegDwordValue(core::settings::kFAIL).Get(), 1u);
        }
    }
    // The re-test drops what does not carry, as it drops a dead proxy.
    {
        OneRowList list(c.address);
        RetestTask retest(list);
        ASSERT_TRUE(retest.Start());
        retest.Join();
        EXPECT_EQ(list.removed, !c.carried);
        if (c.carried) {
            EXPECT_NE(list.replacedSpeed.find(" KB/s"), std::string::npos);
        }
    }
    // clservice's probe: the same verdict and words.
    {
        core::StopToken stop;
        const clservice::ProbeResult r = clservice::probeProxy(c.address, "192.0.2.1", stop);
        EXPECT_EQ(r.passed, c.carried) << r.failure;
        if (c.carried) {
            EXPECT_EQ(r.httpsRefused, c.httpsRefused);
            EXPECT_NE(r.details.find(c.anonymity), std::string::npos) << r.details;
        } else {
            expectReason(r.failure, c);
        }
    }
}

class CarryTest : public test::PrefixTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(web_.running());
        core::RegDwordValue(core::settings::kTestHttpTimeOut).Set(700);
    }
    test::WebServer web_{world_.dir() + "/web"};
};

TEST_F(CarryTest, EveryKindOfPeerThroughEveryTest) {
    const std::string dir = world_.dir();
    test::Tinyproxy good(dir + "/good");
    test::Tinyproxy password(dir + "/password", "BasicAuth user secret");
    test::Tinyproxy plainOnly(dir + "/plain", "ConnectPort 1");
    const test::PortProgram socks5 = test::microsocks();
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    ASSERT_EQ(test::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                         "-out", cert, "-days", "2", "-subj", "/CN=stand-in"})
                  .exitCode,
              0);
    test::PortProgram tls([&](int port) {
        return std::vector<std::string>{
            "openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port),
            "-cert",   cert,       "-key",   key};
    });
    // A SOCKS4 server answers its own requests and drops anything else without a word.
    StandIn socks4([](int fd) {
        const std::string got = readSome(fd);
        if (!got.empty() && got[0] == 4)
            (void)!::send(fd, "\x00\x5b\x00\x00\x00\x00\x00\x00", 8, MSG_NOSIGNAL);
    });
    test::Listener silent;  // the kernel takes the connection; nobody ever reads or answers
    StandIn closes([](int) {});
    StandIn garbage([](int fd) {
        readSome(fd);
        (void)!::send(fd, "SSH-2.0-OpenSSH_9.2\r\n", 21, MSG_NOSIGNAL);
    });
    // Answers every request with the address a judge once saw, as a proxy that only echoes.
    test::ScriptedProxy echo(test::ScriptedProxy::answer(200, "127.0.0.2"));
    for (bool up :
         {good.running(), password.running(), plainOnly.running(), socks5.running(), tls.running()})
        ASSERT_TRUE(up);

    const Case cases[] = {
        {"tinyproxy", good.address(), true, false, ""},
        {"tinyproxy with a password", password.address(), false, false,
         "it asks for a password (407, realm \"Tinyproxy\")"},
        {"tinyproxy refusing CONNECT", plainOnly.address(), true, true,
         relay::kConnectRefusedReason},
        {"microsocks", socks5.address(), false, false, "it is a SOCKS5 server, not an HTTP proxy"},
        {"SOCKS4 stand-in", socks4.address(), false, false,
         "it is a SOCKS4 server, not an HTTP proxy"},
        {"openssl s_server", tls.address(), false, false,
         "it is a TLS server (an HTTPS proxy or not a proxy at all), not an HTTP proxy"},
        {"silent port", silent.address(), false, false,
         "it accepts the connection but sends nothing"},
        {"port that closes at once", closes.address(), false, false,
         "it closes the connection at once"},
        {"port that sends garbage", garbage.address(), false, false, "it is not an HTTP proxy"},
        {"proxy that only echoes", echo.address(), false, false,
         "it answers with a page of its own, not the one asked for"},
    };
    for (const Case& c : cases)
        throughEveryTest(c);
}

// Used as its own kind, a SOCKS5 server passes, with the user's password from the keyring
// when it asks for one (an HTTP proxy's too); a wrong kind or a missing password fails with
// libcurl's word on it. No password ends up in the prefix or the server's log.
TEST_F(CarryTest, EveryKindUsedAsSuchWithPasswordsFromTheKeyring) {
    if (!test::PrivateKeyring::installed()) GTEST_SKIP() << "no dbus-daemon/gnome-keyring";
    test::PrivateKeyring desktop(world_.dir());
    ASSERT_TRUE(desktop.ready()) << desktop.why();
    const std::string dir = world_.dir();
    const std::string socksPassword = "s3cret-socks", basicPassword = "s3cret-basic";
    test::Tinyproxy good(dir + "/good");
    test::Tinyproxy basic(dir + "/basic", "BasicAuth alice " + basicPassword);
    const test::PortProgram socks5 = test::microsocks();
    const test::PortProgram userSocks([&](int port) {
        return std::vector<std::string>{"microsocks",         "-i", "127.0.0.1", "-p",
                                        std::to_string(port), "-u", "alice",     "-P",
                                        socksPassword};
    });
    // stunnel before the BasicAuth tinyproxy: an HTTPS proxy, its certificate (for 127.0.0.1)
    // trusted through SSL_CERT_FILE instead of the system's store.
    const std::string cert = dir + "/proxy.pem", key = dir + "/proxy.key";
    ASSERT_EQ(test::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                         "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                         "subjectAltName=IP:127.0.0.1"})
                  .exitCode,
              0);
    const test::PortProgram tls([&](int port) {
        const std::string conf = dir + "/stunnel-" + std::to_string(port) + ".conf";
        std::ofstream(conf) << "foreground = yes\npid =\n[proxy]\naccept = 127.0.0.1:" << port
                            << "\nconnect = " << basic.address() << "\ncert = " << cert
                            << "\nkey = " << key << "\n";
        return std::vector<std::string>{"stunnel4", conf};
    });
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
    for (bool up :
         {good.running(), basic.running(), socks5.running(), userSocks.running(), tls.running()})
        ASSERT_TRUE(up);
    // As an import or Add New Proxy keeps them: the passwords in the keyring, the addresses
    // without them.
    for (const std::string& typed : {"socks5://alice:" + socksPassword + "@" + userSocks.address(),
                                     "alice:" + basicPassword + "@" + basic.address(),
                                     "https://alice:" + basicPassword + "@" + tls.address()}) {
        const proxylist::KeptAddress kept = proxylist::keepPassword(typed);
        ASSERT_EQ(kept.notice, "");
        ASSERT_EQ(kept.text.find("s3cret"), std::string::npos);
    }

    const Case cases[] = {
        {"microsocks used as SOCKS5", "socks5://" + socks5.address(), true, false, "",
         "anonymous)"},
        {"microsocks with its password from the keyring", "socks5://alice@" + userSocks.address(),
         true, false, "", "anonymous)"},
        {"microsocks asking for a password none gives", "socks5://" + userSocks.address(), false,
         false, "as a SOCKS5 proxy: ", "", true},
        {"microsocks with a user the keyring has no password of",
         "socks5://bob@" + userSocks.address(), false, false, "as a SOCKS5 proxy: ", "", true},
        {"tinyproxy with BasicAuth and its password from the keyring",
         "http://alice@" + basic.address(), true, false, ""},
        {"tinyproxy taken for a SOCKS5 server", "socks5://" + good.address(), false, false,
         "as a SOCKS5 proxy: ", "", true},
        {"stunnel before tinyproxy as an HTTPS proxy, its password from the keyring",
         "https://alice@" + tls.address(), true, false, ""},
        {"tinyproxy taken for an HTTPS proxy", "https://" + good.address(), false, false,
         "as an HTTPS proxy: ", "", true},
    };
    for (const Case& c : cases)
        throughEveryTest(c);
    ::unsetenv("SSL_CERT_FILE");

    for (const std::string& pw : {socksPassword, basicPassword}) {
        EXPECT_EQ(test::filesHolding(world_.prefix(), pw), std::vector<std::string>{});
        EXPECT_EQ(test::filesHolding(web_.logFile(), pw), std::vector<std::string>{});
    }
}

// A proxy that answers every request with an address the judge has seen (a real proxy's exit)
// inherits nothing of that exit's verdict: clservice's probe and the desktop's tests fail it.
TEST_F(CarryTest, ProxyThatOnlyEchoesAnotherExitFails) {
    test::Tinyproxy real(world_.dir() + "/real", "Bind 127.0.0.2");
    ASSERT_TRUE(real.running());
    core::StopToken stop;
    const clservice::ProbeResult seen = clservice::probeProxy(real.address(), "192.0.2.1", stop);
    ASSERT_TRUE(seen.passed) << seen.failure;
    ASSERT_EQ(seen.exitAddress, "127.0.0.2");

    test::ScriptedProxy echo(test::ScriptedProxy::answer(200, "127.0.0.2"));
    const clservice::ProbeResult r = clservice::probeProxy(echo.address(), "192.0.2.1", stop);
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.failure, "it answers with a page of its own, not the one asked for");
    const CarryResult carry = checkCarrying(echo.address(), stop);
    EXPECT_FALSE(carry.carried);
}

}  // namespace
}  // namespace cl::tester
