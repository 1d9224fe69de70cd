// The proxy address text: what each text reads as, what it writes back, and why the bad
// ones are refused.
#include <gtest/gtest.h>

#include <string>

#include "relay/ProxyAddress.h"

namespace cl::relay {
namespace {

struct GoodCase {
    const char* text;
    ProxyAddress address;
    const char* written;  // formatProxyAddress without the password
    const char* writtenWithPassword;
};

TEST(ProxyAddress, GoodTextsTable) {
    using S = ProxyScheme;
    const GoodCase cases[] = {
        {"10.0.0.1:3128", {S::Http, "", "", "10.0.0.1", 3128}, "10.0.0.1:3128", "10.0.0.1:3128"},
        {"proxy.example:80",
         {S::Http, "", "", "proxy.example", 80},
         "proxy.example:80",
         "proxy.example:80"},
        {"http://h:8080", {S::Http, "", "", "h", 8080}, "h:8080", "h:8080"},
        {"HTTPS://h:443/", {S::Https, "", "", "h", 443}, "https://h:443", "https://h:443"},
        {"socks5://h:1080", {S::Socks5, "", "", "h", 1080}, "socks5://h:1080", "socks5://h:1080"},
        {"Socks4a://h:1080",
         {S::Socks4a, "", "", "h", 1080},
         "socks4a://h:1080",
         "socks4a://h:1080"},
        {"  http://u@h:3128\t", {S::Http, "u", "", "h", 3128}, "u@h:3128", "u@h:3128"},
        {"socks5://alice:s3cret@h:1080",
         {S::Socks5, "alice", "s3cret", "h", 1080},
         "socks5://alice@h:1080",
         "socks5://alice:s3cret@h:1080"},
        {"u:p:w@d@h:1", {S::Http, "u", "p:w@d", "h", 1}, "u@h:1", "u:p%3Aw%40d@h:1"},
        {"a%40b:p%25%20@h:65535",
         {S::Http, "a@b", "p% ", "h", 65535},
         "a%40b@h:65535",
         "a%40b:p%25%20@h:65535"},
        {"u:@h:2", {S::Http, "u", "", "h", 2}, "u@h:2", "u@h:2"},
        {"[::1]:1080", {S::Http, "", "", "::1", 1080}, "[::1]:1080", "[::1]:1080"},
        {"socks5://u:p@[2001:db8::7]:9",
         {S::Socks5, "u", "p", "2001:db8::7", 9},
         "socks5://u@[2001:db8::7]:9",
         "socks5://u:p@[2001:db8::7]:9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseProxyAddress(c.text);
        ASSERT_TRUE(parsed.address) << parsed.reason;
        EXPECT_EQ(parsed.reason, "");
        EXPECT_EQ(*parsed.address, c.address);
        EXPECT_EQ(formatProxyAddress(c.address), c.written);
        EXPECT_EQ(formatProxyAddress(c.address, WithPassword::Yes), c.writtenWithPassword);
        // What is written reads back as the same proxy.
        EXPECT_EQ(parseProxyAddress(c.writtenWithPassword).address, c.address);
    }
}

TEST(ProxyAddress, BadTextsTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty address"},
        {"   ", "empty address"},
        {"host", "no port"},
        {"host:", "bad port"},
        {"host:3128x", "bad port"},
        {"host:123456", "bad port"},
        {"host:0", "port out of range (1-65535)"},
        {"host:65536", "port out of range (1-65535)"},
        {":3128", "empty host"},
        {"ftp://h:21", "unknown scheme \"ftp\" (http, https, socks5 or socks4a)"},
        {"socks5h://h:1080", "unknown scheme \"socks5h\" (http, https, socks5 or socks4a)"},
        {"@h:1", "empty user"},
        {"u:%zz@h:1", "bad %-escape in the user or password"},
        {"u%4@h:1", "bad %-escape in the user or password"},
        {"h st:1", "bad host"},
        {"h/x:1", "bad host"},
        {"http://h:1/path", "bad port"},
        {"[::1:1080", "no ']' after the IPv6 address"},
        {"[]:1", "bad host"},
        {"[zz]:1", "bad host"},
        {"[::1]1080", "no port"},
        {"::1:1080", "bad host"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parseProxyAddress(text);
        EXPECT_FALSE(parsed.address);
        EXPECT_EQ(parsed.reason, reason);
    }
}

TEST(ProxyAddress, SchemeNames) {
    EXPECT_EQ(schemeName(ProxyScheme::Http), "http");
    EXPECT_EQ(schemeName(ProxyScheme::Https), "https");
    EXPECT_EQ(schemeName(ProxyScheme::Socks5), "socks5");
    EXPECT_EQ(schemeName(ProxyScheme::Socks4a), "socks4a");
}

}  // namespace
}  // namespace cl::relay
