// The relay with upstreams of every kind, each a real program: microsocks without and with a
// password, dante (SOCKS5 with a system user of its own), tinyproxy asking for a Basic
// password, stunnel in front of that tinyproxy as an HTTPS proxy (a certificate of a test CA,
// trusted through SSL_CERT_FILE), and ssh's dynamic forwarding to a private sshd (SOCKS4a). curl, a
// headless Chromium and a headless Firefox go through the relay to an origin, which sees each
// proxy's own exit address.
//
// The origin's name is known to the upstreams alone: each runs in a mount namespace of its
// own with a hosts file that names it, while the relay's namespace cannot resolve it, so a
// page that loads shows the relay sent the name on and looked nothing up. Everything runs in
// private network, mount and process namespaces that hold only loopback, except sshd, whose
// privilege separation needs the real root: it runs on loopback with its own hosts file.
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/AtomicFile.h"
#include "relay/LocalProxyRelay.h"
#include "relay/ProxyAddress.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/OriginServer.h"
#include "tests/support/PortProgram.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cl::test::PortProgram;

constexpr const char* kHiddenName = "upstream-only.test";  // only the upstreams resolve it
constexpr const char* kProxyName = "proxy.test";           // the HTTPS proxy's certificate name

class UpstreamKindsE2eTest : public cl::test::PrefixTest {
  protected:
    std::string path(const std::string& name) const { return world_.dir() + "/" + name; }

    // argv run in a mount namespace of its own, where `binds` (file, over) are bound first.
    static std::vector<std::string> alone(
        std::vector<std::string> argv,
        const std::vector<std::pair<std::string, std::string>>& binds) {
        std::string script;
        for (const auto& [file, over] : binds)
            script += "mount --bind '" + file + "' '" + over + "' && ";
        std::vector<std::string> out = {"unshare", "-m", "sh", "-c", script + "exec \"$@\"", "sh"};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }

    bool write(const std::string& name, const std::string& text) const {
        return cl::platform::writeFileAtomic(path(name), text);
    }

    // The test CA and the HTTPS proxy's certificate for kProxyName.
    bool makeCertificates() const {
        const auto ec = std::vector<std::string>{"-newkey", "ec", "-pkeyopt",
                                                 "ec_paramgen_curve:prime256v1", "-nodes"};
        auto req = [&](std::vector<std::string> head, std::vector<std::string> tail) {
            head.insert(head.end(), ec.begin(), ec.end());
            head.insert(head.end(), tail.begin(), tail.end());
            return cl::test::run(head).exitCode == 0;
        };
        return req({"openssl", "req", "-x509", "-days", "2"},
                   {"-subj", "/CN=Test CA", "-keyout", path("ca.key"), "-out", path("ca.pem")}) &&
               req({"openssl", "req"}, {"-subj", std::string("/CN=") + kProxyName, "-keyout",
                                        path("proxy.key"), "-out", path("proxy.csr")}) &&
               write("proxy.ext", std::string("subjectAltName=DNS:") + kProxyName + "\n") &&
               cl::test::run({"openssl", "x509", "-req", "-in", path("proxy.csr"), "-CA",
                              path("ca.pem"), "-CAkey", path("ca.key"), "-CAcreateserial", "-days",
                              "2", "-extfile", path("proxy.ext"), "-out", path("proxy.pem")})
                       .exitCode == 0;
    }

    // curl as the browser: the answer's status and body.
    std::pair<std::string, std::string> curl(const std::string& url, bool tunnel) {
        std::vector<std::string> argv = {
            "curl",       "-sS",
            "--max-time", "30",
            "--noproxy",  "",
            "-x",         "127.0.0.1:" + std::to_string(relay_.localPort()),
            "-o",         path("curl.out"),
            "-w",         "%{http_code}",
            url};
        if (tunnel) argv.insert(argv.begin() + 1, "-p");
        const auto r = cl::test::run(argv, "", 40s);
        return {r.out, cl::platform::readFile(path("curl.out")).value_or("")};
    }

    // A browser loads url until the origin saw a new request from `exit`, then it is stopped.
    bool browse(const std::vector<std::string>& argv, cl::test::OriginServer& origin,
                const std::string& exit) {
        const std::size_t before = origin.heads().size();
        cl::test::Process browser(argv, path("browser.out"), path("browser.err"));
        const bool seen = cl::test::eventually(
            [&] { return origin.heads().size() > before && origin.lastPeer() == exit; }, 40s);
        browser.stop(5s);
        return seen;
    }

    std::vector<std::string> chromium(const std::string& url) {
        return cl::test::headlessChromium(
            path("chromium-" + std::to_string(++runs_)), url,
            {"--proxy-server=http://127.0.0.1:" + std::to_string(relay_.localPort())});
    }

    std::vector<std::string> firefox(const std::string& url) {
        const std::string profile = path("firefox-" + std::to_string(++runs_));
        fs::create_directories(profile);
        const std::string port = std::to_string(relay_.localPort());
        const auto quiet =
            cl::platform::readFile(std::string(CL_SOURCE_DIR) + "/tests/e2e/firefox-user.js");
        cl::platform::writeFileAtomic(
            profile + "/user.js", quiet.value_or("") + "user_pref(\"network.proxy.type\", 1);\n" +
                                      "user_pref(\"network.proxy.http\", \"127.0.0.1\");\n" +
                                      "user_pref(\"network.proxy.http_port\", " + port + ");\n" +
                                      "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");\n" +
                                      "user_pref(\"network.proxy.ssl_port\", " + port + ");\n");
        return {"firefox-esr", "--headless", "--no-remote", "--profile", profile, url};
    }

    cl::relay::LocalProxyRelay relay_;
    int runs_ = 0;
};

TEST_F(UpstreamKindsE2eTest, EveryKindCarriesCurlAndBrowsersToTheOriginThroughItsExit) {
    if (!cl::test::insideLoopbackNamespace()) {
        for (const char* program : {"microsocks", "danted", "tinyproxy", "stunnel4", "openssl"})
            if (!cl::test::onPath(program)) GTEST_SKIP() << program << " is not installed";
        // The exit addresses the proxies bind to (127.0.0.2 and up work as they are; dante
        // wants its own on an interface).
        const auto run =
            cl::test::runWithLocalNames("UpstreamKindsE2eTest.EveryKind*", {kProxyName},
                                        world_.dir(), "ip addr add 127.0.0.4/8 dev lo", 280s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }

    // ---- inside the namespaces ----
    cl::test::clearProxyEnvironment();
    addrinfo* found = nullptr;
    ASSERT_NE(::getaddrinfo(kHiddenName, "80", nullptr, &found), 0) << "the relay resolves it";

    cl::test::OriginServer origin;
    ASSERT_TRUE(origin.running());
    const std::string site = std::string(kHiddenName) + ":" + std::to_string(origin.port());
    ASSERT_TRUE(write("upstream-hosts", "127.0.0.1 localhost " + std::string(kHiddenName) + "\n"));
    const std::pair<std::string, std::string> hosts{path("upstream-hosts"), "/etc/hosts"};

    PortProgram plainSocks([&](int port) {
        return alone(
            {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-b", "127.0.0.2"},
            {hosts});
    });
    PortProgram userSocks([&](int port) {
        return alone({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "alice",
                      "-P", "s3cret", "-b", "127.0.0.3"},
                     {hosts});
    });
    // dante checks a user against the system's files: a user of its own namespace.
    const auto hash = cl::test::run({"openssl", "passwd", "-6", "dante-pw"});
    ASSERT_EQ(hash.exitCode, 0);
    ASSERT_TRUE(write("passwd", "root:x:0:0::/root:/bin/sh\nbob:x:4242:4242::/:/bin/false\n"));
    ASSERT_TRUE(write("shadow", "root:*:19000::::::\nbob:" +
                                    hash.out.substr(0, hash.out.find('\n')) + ":19000::::::\n"));
    PortProgram dante([&](int port) {
        const std::string conf = path("danted-" + std::to_string(port) + ".conf");
        cl::platform::writeFileAtomic(
            conf, "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                      "\nexternal: 127.0.0.4\nsocksmethod: username\nuser.privileged: root\n"
                      "user.unprivileged: root\n"
                      "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                      "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
        return alone({"danted", "-f", conf},
                     {hosts, {path("passwd"), "/etc/passwd"}, {path("shadow"), "/etc/shadow"}});
    });
    PortProgram basicHttp([&](int port) {
        const std::string conf = path("tinyproxy-" + std::to_string(port) + ".conf");
        cl::platform::writeFileAtomic(conf, "Port " + std::to_string(port) +
                                                "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
                                                "LogLevel Critical\nBasicAuth alice s3cret\n"
                                                "Bind 127.0.0.5\n");
        return alone({"tinyproxy", "-d", "-c", conf}, {hosts});
    });
    ASSERT_TRUE(makeCertificates());
    ASSERT_TRUE(basicHttp.running());
    PortProgram tlsHttp([&](int port) {
        const std::string conf = path("stunnel-" + std::to_string(port) + ".conf");
        cl::platform::writeFileAtomic(
            conf, "foreground = yes\npid =\n[proxy]\naccept = 127.0.0.1:" + std::to_string(port) +
                      "\nconnect = " + basicHttp.address() + "\ncert = " + path("proxy.pem") +
                      "\nkey = " + path("proxy.key") + "\n");
        return std::vector<std::string>{"stunnel4", conf};
    });
    for (const PortProgram* p : {&plainSocks, &userSocks, &dante, &tlsHttp})
        ASSERT_TRUE(p->running());
    // The test CA instead of the system's store, before the relay makes its first session.
    ::setenv("SSL_CERT_FILE", path("ca.pem").c_str(), 1);

    const std::string tls = std::string(kProxyName) + ":" + std::to_string(tlsHttp.port());
    struct Kind {
        const char* name;
        std::string upstream;
        const char* exit;
    };
    const Kind kinds[] = {
        {"microsocks", "socks5://" + plainSocks.address(), "127.0.0.2"},
        {"microsocks with a password", "socks5://alice:s3cret@" + userSocks.address(), "127.0.0.3"},
        {"dante with a system user", "socks5://bob:dante-pw@" + dante.address(), "127.0.0.4"},
        {"tinyproxy with BasicAuth", "http://alice:s3cret@" + basicHttp.address(), "127.0.0.5"},
        {"stunnel before tinyproxy", "https://alice:s3cret@" + tls, "127.0.0.5"},
    };
    ASSERT_TRUE(relay_.Start(0, *cl::relay::parseProxyAddress(kinds[0].upstream).address));
    const bool browsers = cl::test::onPath("chromium") && cl::test::onPath("firefox-esr");
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        relay_.SetUpstream(*cl::relay::parseProxyAddress(kind.upstream).address);
        for (const bool tunnel : {false, true}) {
            const auto [status, body] = curl("http://" + site + "/ip", tunnel);
            EXPECT_EQ(status, "200") << (tunnel ? "CONNECT " : "GET ") << body;
            EXPECT_EQ(body, kind.exit) << (tunnel ? "CONNECT" : "GET");
        }
        if (!browsers) continue;
        EXPECT_TRUE(browse(chromium("http://" + site + "/page"), origin, kind.exit))
            << "Chromium; origin saw " << origin.lastHead() << " from " << origin.lastPeer();
        EXPECT_TRUE(browse(firefox("http://" + site + "/page"), origin, kind.exit))
            << "Firefox; origin saw " << origin.lastHead() << " from " << origin.lastPeer();
    }

    // Refusals reach the browser as a page that says why, at once.
    struct Refusal {
        const char* name;
        std::string upstream;
        const char* status;
        const char* says;
    };
    const Refusal refusals[] = {
        {"wrong SOCKS5 password", "socks5://alice:wrong@" + userSocks.address(), "502",
         "it refused the user name or password"},
        {"wrong system user's password", "socks5://bob:wrong@" + dante.address(), "502",
         "it refused the user name or password"},
        {"SOCKS5 password missing", "socks5://" + userSocks.address(), "502",
         "it accepts no connection without a password"},
        // tinyproxy's own pages, passed on as they came.
        {"HTTP password missing", "http://" + basicHttp.address(), "407", "tinyproxy"},
        {"wrong HTTP password", "http://alice:wrong@" + basicHttp.address(), "401", "tinyproxy"},
        {"HTTPS proxy by an address its certificate does not name",
         "https://alice:s3cret@127.0.0.1:" + std::to_string(tlsHttp.port()), "502",
         "its certificate is not trusted"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        relay_.SetUpstream(*cl::relay::parseProxyAddress(r.upstream).address);
        const auto [status, body] = curl("http://" + site + "/ip", false);
        EXPECT_EQ(status, r.status) << body;
        EXPECT_NE(body.find(r.says), std::string::npos) << body;
        EXPECT_EQ(body.find("wrong"), std::string::npos) << "the password shows: " << body;
    }
    relay_.Stop();
}

TEST_F(UpstreamKindsE2eTest, Socks4aThroughSshDynamicForwarding) {
    for (const char* program : {"sshd", "ssh", "ssh-keygen", "unshare", "mount"})
        if (!cl::test::onPath(program)) GTEST_SKIP() << program << " is not installed";
    if (::geteuid() != 0) GTEST_SKIP() << "sshd's privilege separation needs root";
    cl::test::OriginServer origin;
    ASSERT_TRUE(origin.running());
    const std::string site = std::string(kHiddenName) + ":" + std::to_string(origin.port());
    ASSERT_TRUE(write("upstream-hosts", "127.0.0.1 localhost " + std::string(kHiddenName) + "\n"));

    // ssh -D speaks SOCKS4a; the names are resolved by the sshd at the other end.
    for (const char* key : {"host-key", "user-key"})
        ASSERT_EQ(cl::test::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path(key)})
                      .exitCode,
                  0);
    fs::create_directories("/run/sshd");  // privilege separation's empty folder, as sshd's own
    PortProgram sshd([&](int port) {
        const std::string conf = path("sshd-" + std::to_string(port) + ".conf");
        cl::platform::writeFileAtomic(
            conf, "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " +
                      path("host-key") + "\nPidFile none\nUsePAM no\nStrictModes no\n" +
                      "PermitRootLogin prohibit-password\nAuthorizedKeysFile " +
                      path("user-key.pub") + "\n");
        return alone({"/usr/sbin/sshd", "-D", "-e", "-f", conf},
                     {{path("upstream-hosts"), "/etc/hosts"}});
    });
    ASSERT_TRUE(sshd.running());
    PortProgram forwarding([&](int port) {
        return std::vector<std::string>{"ssh",
                                        "-F",
                                        "/dev/null",
                                        "-N",
                                        "-i",
                                        path("user-key"),
                                        "-o",
                                        "StrictHostKeyChecking=no",
                                        "-o",
                                        "UserKnownHostsFile=/dev/null",
                                        "-o",
                                        "BatchMode=yes",
                                        "-o",
                                        "ExitOnForwardFailure=yes",
                                        "-D",
                                        "127.0.0.1:" + std::to_string(port),
                                        "-p",
                                        std::to_string(sshd.port()),
                                        "root@127.0.0.1"};
    });
    ASSERT_TRUE(forwarding.running());

    ASSERT_TRUE(relay_.Start(
        0, *cl::relay::parseProxyAddress("socks4a://" + forwarding.address()).address));
    for (const bool tunnel : {false, true}) {
        const auto [status, body] = curl("http://" + site + "/ip", tunnel);
        EXPECT_EQ(status, "200") << (tunnel ? "CONNECT " : "GET ") << body;
        EXPECT_EQ(body, "127.0.0.1") << (tunnel ? "CONNECT" : "GET");
    }
    EXPECT_NE(origin.lastHead().find("Host: " + site), std::string::npos) << origin.lastHead();
    relay_.Stop();
}

}  // namespace
