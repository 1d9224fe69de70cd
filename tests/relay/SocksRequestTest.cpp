// The SOCKS exchange's bytes and the words for each reply, and the Basic credentials.
#include <gtest/gtest.h>

#include <string>

#include "relay/SocksRequest.h"
#include "relay/UpstreamProxy.h"

namespace cl::relay {
namespace {

using std::string;

// Each builder is compared with the exact bytes it must send; where a length cannot fit its single
// length byte the builder yields nothing, which EXPECT_FALSE checks.
TEST(SocksRequest, RequestBytesTable) {
    // Without a user the greeting offers one method (0); with a user it offers two (0 and 2).
    EXPECT_EQ(socks5Hello(false), string("\x05\x01\x00", 3));
    EXPECT_EQ(socks5Hello(true), string("\x05\x02\x00\x02", 4));
    // Login is version 1, then a length byte before each of the name and password: 1 + 1 + 2 + 1 +
    // 3 = 8 bytes.
    EXPECT_EQ(socks5Login("al", "pw!"), string("\x01\x02"
                                               "al\x03"
                                               "pw!",
                                               8));
    // Empty name and password still send both zero length bytes.
    EXPECT_EQ(socks5Login("", ""), string("\x01\x00\x00", 3));
    // 256 does not fit a length byte (at most 255), so there is no login.
    EXPECT_FALSE(socks5Login(string(256, 'u'), "p"));
    EXPECT_FALSE(socks5Login("u", string(256, 'p')));
    // A name goes as a name, whatever it looks like; only literals go as addresses.
    EXPECT_EQ(socks5Connect("only.example", 443), string("\x05\x01\x00\x03\x0c"
                                                         "only.example\x01\xbb",
                                                         7 + 12));
    // An IPv4 literal goes as type 1 with its four bytes, and port 80 goes big-endian as 0x00
    // 0x50: 4 + 4 + 2 = 10 bytes. The name above goes as type 3 with a length byte: 4 + 1 + 12 + 2
    // = 7 + 12, and 443 is 0x01bb.
    EXPECT_EQ(socks5Connect("10.1.2.3", 80),
              string("\x05\x01\x00\x01\x0a\x01\x02\x03\x00\x50", 10));
    // ::1 goes as type 4 with 16 address bytes: 15 zeros, then the 0x01 that opens the last
    // string, then port 1 as 0x00 0x01.
    EXPECT_EQ(socks5Connect("::1", 1),
              string("\x05\x01\x00\x04", 4) + string(15, '\0') + string("\x01\x00\x01", 3));
    EXPECT_FALSE(socks5Connect(string(256, 'h'), 80));
    EXPECT_EQ(socks4aConnect("only.example", 8080), string("\x04\x01\x1f\x90\x00\x00\x00\x01\x00"
                                                           "only.example\x00",
                                                           9 + 13));
    // A literal goes in the address field with no name after it; the user id "me" ends in NUL: 8 +
    // 2 + 1 = 11.
    EXPECT_EQ(socks4aConnect("10.1.2.3", 80, "me"),
              string("\x04\x01\x00\x50\x0a\x01\x02\x03me\x00", 11));
}

// Each reply check returns "" when the reply is accepted, else the sentence shown to the user.
TEST(SocksRequest, ReplyWordsTable) {
    // Starts at -1 so the checks below show that the chosen method was written.
    int method = -1;
    EXPECT_EQ(socks5HelloFault(string("\x05\x00", 2), false, method), "");
    EXPECT_EQ(method, 0);
    EXPECT_EQ(socks5HelloFault(string("\x05\x02", 2), true, method), "");
    EXPECT_EQ(method, 2);
    const struct {
        string reply;
        bool withUser;
        const char* fault;
    } hellos[] = {
        {string("\x05\x02", 2), false, "it asks for a user name and password"},
        {string("\x05\xff", 2), false, "it accepts no connection without a password"},
        {string("\x05\xff", 2), true,
         "it accepts neither no authentication nor a user name and password"},
        {string("\x05\x01", 2), true, "it asks for an authentication method not supported (1)"},
        {"HT", false, "it answered no SOCKS5 greeting"},
    };
    for (const auto& h : hellos)
        EXPECT_EQ(socks5HelloFault(h.reply, h.withUser, method), h.fault) << h.fault;

    EXPECT_EQ(socks5LoginFault(string("\x01\x00", 2)), "");
    EXPECT_EQ(socks5LoginFault(string("\x01\x01", 2)), "it refused the user name or password");
    EXPECT_EQ(socks5LoginFault(string("\x05\x00", 2)), "it answered no SOCKS5 login reply");

    // rest is how many reply bytes remain after the first five. IPv4: 4 + 4 + 2 = 10, so 5 remain.
    // IPv6: 4 + 16 + 2 = 22, so 17 remain. A name of length 9: 4 + 1 + 9 + 2 = 16, so 11 remain.
    const struct {
        string first5;
        const char* fault;
        std::size_t rest;
    } connects[] = {
        {string("\x05\x00\x00\x01\x7f", 5), "", 5},
        {string("\x05\x00\x00\x04\x00", 5), "", 17},
        {string("\x05\x00\x00\x03\x09", 5), "", 11},
        {string("\x05\x05\x00\x01\x00", 5), "it could not reach the site: connection refused", 5},
        {string("\x05\x04\x00\x01\x00", 5), "it could not reach the site: host unreachable", 5},
        {string("\x05\x02\x00\x01\x00", 5), "it could not reach the site: not allowed by its rules",
         5},
        {string("\x05\x09\x00\x01\x00", 5), "it could not reach the site: error 9", 5},
        {string("\x05\x00\x00\x07\x00", 5), "it answered no SOCKS5 reply", 0},
        {string("\x04\x00\x00\x01\x00", 5), "it answered no SOCKS5 reply", 0},
    };
    for (const auto& c : connects) {
        // Preset to 99 so a success shows that rest was written; it is checked only when there is
        // no fault.
        std::size_t rest = 99;
        EXPECT_EQ(socks5ConnectFault(c.first5, rest), c.fault);
        if (*c.fault == '\0') {
            EXPECT_EQ(rest, c.rest);
        }
    }

    EXPECT_EQ(socks4Fault(string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8)), "");
    EXPECT_EQ(socks4Fault(string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8)),
              "it could not reach the site or refused the request");
    EXPECT_EQ(socks4Fault(string("\x00\x5d\x00\x00\x00\x00\x00\x00", 8)),
              "it refused the request: it asks for an identd user");
    // A first byte other than 0 is not taken as a SOCKS4 reply.
    EXPECT_EQ(socks4Fault(string("\x05\x00\x00\x00\x00\x00\x00\x00", 8)),
              "it answered no SOCKS4 reply");
}

TEST(UpstreamProxy, BasicCredentials) {
    // RFC 7617's example, and the paddings of the other lengths.
    EXPECT_EQ(basicCredentials("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // "a:b" is 3 bytes and gives 4 characters with no padding, while "ab:c" is 4 bytes and needs
    // two '='.
    EXPECT_EQ(basicCredentials("a", "b"), "Basic YTpi");
    EXPECT_EQ(basicCredentials("ab", "c"), "Basic YWI6Yw==");
    // A byte above 127 is encoded as a raw byte.
    EXPECT_EQ(basicCredentials("u", "\xff"), "Basic dTr/");

    UpstreamProxy upstream;
    // The credentials given with the address become the Basic value.
    upstream.set(ProxyAddress{ProxyScheme::Http, "a", "b", "h", 1});
    EXPECT_EQ(upstream.get()->authorization, "Basic YTpi");
    // Setting only host and port clears the authorization.
    upstream.set("h", 2);
    EXPECT_EQ(upstream.get()->authorization, "");
    EXPECT_EQ(upstream.get()->port, 2);
}

}  // namespace
}  // namespace cl::relay
