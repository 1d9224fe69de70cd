// The server's settings from a config file and flags of the same names, and the rules every
// request meets: the caller's address believed from trusted reverse proxies only, and the
// rate per client address.
#include <gtest/gtest.h>

#include "platform/base/AtomicFile.h"
#include "services/webserver/ClientAddress.h"
#include "services/webserver/RateLimit.h"
#include "services/webserver/ServerConfig.h"
#include "tests/support/TempPrefix.h"

namespace cl::webserver {
namespace {

// Gives each test its own temporary prefix in world_, where the config files are written.
class ServerConfigTest : public test::PrefixTest {};

TEST_F(ServerConfigTest, FlagsWinOverTheFileAndRepeatedKeysGather) {
    const std::string file = world_.dir() + "/server.conf";
    // The comment line and the blank line are skipped by the parser.
    ASSERT_TRUE(platform::writeFileAtomic(file,
                                          "# a maker's server\n"
                                          "listen = 0.0.0.0:80\n"
                                          "\n"
                                          "source = http://lists.example/a.txt\n"
                                          "public-url = http://203.0.113.5/\n"
                                          "refresh = 15\n"
                                          "trusted-proxy = 127.0.0.1\n"
                                          "store = redis://10.0.0.2:6379\n"));
    ServerConfig c;
    // An empty string from parseServerArgs means the arguments were accepted.
    ASSERT_EQ(parseServerArgs(c, {"--listen", "127.0.0.1:0", "--list", "/srv/own.txt", "--config",
                                  file, "--trusted-proxy", "10.0.0.0/8", "--max-age", "60"}),
              "");
    // The --listen flag wins over the file's `listen` even though --config follows it on the
    // command line. Repeated keys gather instead of overriding. The file's source comes before the
    // source from --list, and the file's trusted proxy before the one from the flag. The trailing
    // slash of public-url is dropped. Since nothing sets connectPort, it stays 443.
    EXPECT_EQ(c.listen, "127.0.0.1:0");
    EXPECT_EQ(c.sources, (std::vector<std::string>{"http://lists.example/a.txt", "/srv/own.txt"}));
    EXPECT_EQ(c.publicUrl, "http://203.0.113.5");
    EXPECT_EQ(c.refreshMinutes, 15);
    EXPECT_EQ(c.maxAgeMinutes, 60);
    EXPECT_EQ(c.trustedProxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.0/8"}));
    EXPECT_EQ(c.store, "redis://10.0.0.2:6379");
    EXPECT_EQ(c.connectPort, 443);
}

TEST_F(ServerConfigTest, WrongSettingsAreNamedWithTheirPlace) {
    const std::string file = world_.dir() + "/bad.conf";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"listen = 1.2.3.4:80\nspeed = 3\n", file + ":2: unknown setting \"speed\""},
        {"refresh = soon\n", file + ":1: refresh wants a number from 1 to 10080, got \"soon\""},
        {"concurrency = 0\n", file + ":1: concurrency wants a number from 1 to 10000, got \"0\""},
        {"public-url = ftp://x\n", file + ":1: public-url wants an http:// URL, got \"ftp://x\""},
        {"store = mysql://db\n", file + ":1: store wants redis://HOST:PORT, got \"mysql://db\""},
        {"# fine\njust words\n", file + ":2: expected \"key = value\""},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(platform::writeFileAtomic(file, k.text));
        ServerConfig c;
        EXPECT_EQ(parseServerArgs(c, {"--config", file}), k.error) << k.text;
    }
    ServerConfig c;
    // A file that cannot be read is reported with its path but without a line number. The same
    // ServerConfig is reused because each of these calls fails with its own message.
    EXPECT_EQ(parseServerArgs(c, {"--config", world_.dir() + "/none.conf"}),
              world_.dir() + "/none.conf: cannot read the file");
    EXPECT_EQ(parseServerArgs(c, {"--refresh"}), "--refresh wants a value");
    EXPECT_EQ(parseServerArgs(c, {"extra"}), "unexpected argument \"extra\"");
}

// The file the package installs is read as it stands, and matches the unit's state folder.
TEST(PackagedServerConfigTest, ReadsWithoutError) {
    ServerConfig c;
    // CL_PACKAGED_SERVER_CONF names the installed file, which loadConfigFile reads directly
    // without any flags.
    ASSERT_EQ(loadConfigFile(c, CL_PACKAGED_SERVER_CONF), "");
    EXPECT_EQ(c.listen, "0.0.0.0:80");
    EXPECT_EQ(c.state, "/var/lib/cloakline-server");
    EXPECT_EQ(c.publicUrl, "");
}

TEST(ClientAddressTest, ForwardedAddressesAreBelievedFromTrustedProxiesOnly) {
    struct Case {
        std::string peer;
        HeaderList headers;
        std::string address;
        std::string forwardedLeft;  // the X-Forwarded-For the judge still sees; "-" for none
    };
    const std::vector<std::string> trusted = {"127.0.0.1", "10.0.0.0/8"};
    const Case cases[] = {
        // A client's own header proves nothing.
        {"203.0.113.9", {{"X-Forwarded-For", "198.51.100.1"}}, "203.0.113.9", "198.51.100.1"},
        {"127.0.0.1", {{"X-Forwarded-For", "198.51.100.1"}}, "198.51.100.1", "-"},
        // What came before the trusted hop is the client's (a proxy of its own told it).
        {"127.0.0.1",
         {{"X-Forwarded-For", "192.0.2.4, 198.51.100.1"}},
         "198.51.100.1",
         "192.0.2.4"},
        // Two trusted hops.
        {"127.0.0.1", {{"X-Forwarded-For", "198.51.100.1, 10.1.2.3"}}, "198.51.100.1", "-"},
        {"127.0.0.1", {{"Forwarded", "for=\"198.51.100.7:4711\";proto=http"}}, "198.51.100.7", "-"},
        {"127.0.0.1", {{"X-Forwarded-For", "unknown"}}, "127.0.0.1", "-"},
        {"127.0.0.1", {}, "127.0.0.1", "-"},
    };
    for (const auto& k : cases) {
        const auto view = clientView(k.peer, k.headers, trusted);
        EXPECT_EQ(view.address, k.address) << k.peer;
        // "-" stands for no X-Forwarded-For header left in the view's headers.
        std::string left = "-";
        for (const auto& [name, value] : view.headers)
            if (name == "X-Forwarded-For") left = value;
        EXPECT_EQ(left, k.forwardedLeft) << k.peer;
    }
}

TEST(RateLimitTest, CountsEachAddressPerMinute) {
    RateLimit limit(3);
    // A fixed steady_clock point, so each step of the minute is an exact offset from it.
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limit.allow("192.0.2.1", t0));
    // Three requests were already allowed at t0, so a fourth at 59 s is refused. Another address
    // has its own count. At exactly one minute the first address is allowed again.
    EXPECT_FALSE(limit.allow("192.0.2.1", t0 + std::chrono::seconds(59)));
    EXPECT_TRUE(limit.allow("192.0.2.2", t0));
    EXPECT_TRUE(limit.allow("192.0.2.1", t0 + std::chrono::minutes(1)));
    // A limit of 0 means no limit, so all 1000 calls at the same instant pass.
    RateLimit none(0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(none.allow("192.0.2.1", t0));
}

}  // namespace
}  // namespace cl::webserver
