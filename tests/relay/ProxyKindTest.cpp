// The proxy classifier, as a table of first answer bytes and the words it gives for them.
#include <gtest/gtest.h>

#include <string>

#include "relay/ProxyKind.h"

namespace cl::relay {
namespace {

struct KindCase {
    const char* name;
    std::string first;
    ProxyKind kind;
    int status;
    std::string reason;
};

TEST(ProxyKind, FirstBytesTable) {
    using std::string;
    const KindCase cases[] = {
        {"http_ok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", ProxyKind::Http, 200,
         "it answered status 200"},
        {"http10_bad_gateway", "HTTP/1.0 502 Bad Gateway\r\n\r\n", ProxyKind::Http, 502,
         "it answered status 502"},
        {"status_line_without_reason", "HTTP/1.1 204\r\n\r\n", ProxyKind::Http, 204,
         "it answered status 204"},
        {"auth_quoted_realm",
         "HTTP/1.0 407 Proxy Authentication Required\r\nServer: tinyproxy\r\n"
         "proxy-authenticate: Basic realm=\"Office proxy\"\r\n\r\n",
         ProxyKind::AuthRequired, 407, "it asks for a password (407, realm \"Office proxy\")"},
        {"auth_token_realm_and_more",
         "HTTP/1.1 407 x\r\nProxy-Authenticate: Digest realm=corp, nonce=\"1\"\r\n\r\n",
         ProxyKind::AuthRequired, 407, "it asks for a password (407, realm \"corp\")"},
        {"auth_without_header", "HTTP/1.1 407 x\r\n\r\n", ProxyKind::AuthRequired, 407,
         "it asks for a password (407)"},
        {"auth_realm_with_control_bytes",
         "HTTP/1.1 407 x\r\nProxy-Authenticate: Basic realm=\"a\x01\xffz\"\r\n\r\n",
         ProxyKind::AuthRequired, 407, "it asks for a password (407, realm \"a??z\")"},
        {"socks5_no_method", string("\x05\xff", 2), ProxyKind::Socks5, 0,
         "it is a SOCKS5 server, not an HTTP proxy"},
        {"socks5_no_auth", string("\x05\x00", 2), ProxyKind::Socks5, 0,
         "it is a SOCKS5 server, not an HTTP proxy"},
        {"socks4_rejected", string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8), ProxyKind::Socks4, 0,
         "it is a SOCKS4 server, not an HTTP proxy"},
        {"socks4_granted", string("\x00\x5a\x01\xbb\x7f\x00\x00\x01", 8), ProxyKind::Socks4, 0,
         "it is a SOCKS4 server, not an HTTP proxy"},
        {"tls_alert", string("\x15\x03\x01\x00\x02\x02\x46", 7), ProxyKind::Tls, 0,
         "it is a TLS server (an HTTPS proxy or not a proxy at all), not an HTTP proxy"},
        {"tls_server_hello", string("\x16\x03\x03\x00\x5a\x02", 6), ProxyKind::Tls, 0,
         "it is a TLS server (an HTTPS proxy or not a proxy at all), not an HTTP proxy"},
        {"closed_at_once", "", ProxyKind::ClosedAtOnce, 0, "it closes the connection at once"},
        {"http09_page", "<html>hello</html>", ProxyKind::NotHttp, 0, "it is not an HTTP proxy"},
        {"ssh_banner", "SSH-2.0-OpenSSH_9.2\r\n", ProxyKind::NotHttp, 0, "it is not an HTTP proxy"},
        {"lower_case_http", "http/1.1 200 OK\r\n\r\n", ProxyKind::NotHttp, 0,
         "it is not an HTTP proxy"},
        {"http_word_but_no_status", "HTTP/1.1 OK\r\n\r\n", ProxyKind::NotHttp, 0,
         "it is not an HTTP proxy"},
        {"long_stream_starting_05", string("\x05") + string(40, 'x'), ProxyKind::NotHttp, 0,
         "it is not an HTTP proxy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxyVerdict v = judgeAnswer(c.first);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(reasonText(v), c.reason);
    }
    ProxyVerdict silent;
    silent.kind = ProxyKind::Silent;
    EXPECT_EQ(reasonText(silent), "it accepts the connection but sends nothing");
}

// A reader stops once the bytes tell the kind; an HTTP answer is read to the end of its head.
TEST(ProxyKind, ReaderStopsWhenDecided) {
    EXPECT_FALSE(answerDecided(""));
    EXPECT_FALSE(answerDecided("HTT"));
    EXPECT_FALSE(answerDecided("HTTP/1.1 407 x\r\nProxy-Auth"));
    EXPECT_TRUE(answerDecided("HTTP/1.1 407 x\r\n\r\n"));
    EXPECT_FALSE(answerDecided(std::string("\x05\xff", 2)));
    EXPECT_TRUE(answerDecided(std::string("\x05\xff\x00", 3)));
    EXPECT_TRUE(answerDecided(std::string(kAnswerBytes, 'H').replace(0, 5, "HTTP/")));
    EXPECT_TRUE(startsLikeHttp("HT"));
    EXPECT_TRUE(startsLikeHttp("HTTP/1.1 200 OK"));
    EXPECT_FALSE(startsLikeHttp(std::string("\x05\xff", 2)));
}

TEST(ProxyKind, ConnectRefusalAndGreetings) {
    for (int s : {400, 403, 405, 501})
        EXPECT_TRUE(refusesConnect(s)) << s;
    for (int s : {200, 500, 502, 503, 504})
        EXPECT_FALSE(refusesConnect(s)) << s;
    EXPECT_EQ(socks5Greeting(), std::string("\x05\x01\x00", 3));
    EXPECT_EQ(socks4Request(0x7f000001, 443),
              std::string("\x04\x01\x01\xbb\x7f\x00\x00\x01\x00", 9));
    const std::string_view hello = tlsClientHello();
    ASSERT_GT(hello.size(), 5u);
    // One whole record: its length field covers the rest.
    EXPECT_EQ(hello.substr(0, 3), std::string("\x16\x03\x01", 3));
    EXPECT_EQ((static_cast<unsigned char>(hello[3]) << 8) | static_cast<unsigned char>(hello[4]),
              static_cast<int>(hello.size() - 5));
}

}  // namespace
}  // namespace cl::relay
