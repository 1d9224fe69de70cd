// The request rewrite and the head scanner, as tables of wire texts.
#include <gtest/gtest.h>

#include <string>

#include "relay/RequestHead.h"

namespace cl::relay {
namespace {

struct RewriteCase {
    const char* name;
    std::string in;
    std::string out;
    std::string host;
    bool connect = false;
};

TEST(RequestHead, RewriteTable) {
    const RewriteCase cases[] = {
        {"example_drops_conditional_and_proxy_connection",
         "GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n"
         "If-Modified-Since: Sat, 29 Oct 1994 19:43:31 GMT\r\nProxy-Connection: keep-alive\r\n\r\n",
         "GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\nConnection: close\r\n\r\n",
         "example.com"},
        {"every_dropped_header_in_mixed_case",
         "GET http://a/ HTTP/1.1\r\nproxy-connection: x\r\nKEEP-ALIVE: 300\r\nte: trailers\r\n"
         "tRAILER: X\r\ntransfer-ENCODING: chunked\r\nUpgrade: h2c\r\nif-match: \"a\"\r\n"
         "If-modified-since: x\r\nIF-RANGE: y\r\nif-unmodified-since: z\r\nIf-None-Match: \"b\"\r\n"
         "Accept: */*\r\n\r\n",
         "GET http://a/ HTTP/1.1\r\nAccept: */*\r\nConnection: close\r\n\r\n", ""},
        {"connection_kept_in_place_with_close",
         "GET http://a/ HTTP/1.1\r\nHost: a\r\nconnection: keep-alive, Upgrade\r\nAccept: "
         "*/*\r\n\r\n",
         "GET http://a/ HTTP/1.1\r\nHost: a\r\nconnection: close\r\nAccept: */*\r\n\r\n", "a"},
        {"connection_appended_after_last_kept_header",
         "GET http://a/x HTTP/1.0\r\nHost: a:8080\r\nUser-Agent: t\r\nTE: x\r\n\r\n",
         "GET http://a/x HTTP/1.0\r\nHost: a:8080\r\nUser-Agent: t\r\nConnection: close\r\n\r\n",
         "a"},
        {"lower_case_host_sets_no_host", "GET http://b/ HTTP/1.1\r\nhost: b\r\n\r\n",
         "GET http://b/ HTTP/1.1\r\nhost: b\r\nConnection: close\r\n\r\n", ""},
        {"value_without_blank_keeps_first_character",
         "GET http://c/ HTTP/1.1\r\nHost:example.com\r\nAccept:\t text/html\r\n\r\n",
         "GET http://c/ HTTP/1.1\r\nHost: example.com\r\nAccept: text/html\r\nConnection: "
         "close\r\n\r\n",
         "example.com"},
        {"host_with_leading_colon_is_whole_value", "GET http://d/ HTTP/1.1\r\nHost: :81\r\n\r\n",
         "GET http://d/ HTTP/1.1\r\nHost: :81\r\nConnection: close\r\n\r\n", ":81"},
        {"proxy_authorization_passes",
         "GET http://e/ HTTP/1.1\r\nProxy-Authorization: Basic eDp5\r\n\r\n",
         "GET http://e/ HTTP/1.1\r\nProxy-Authorization: Basic eDp5\r\nConnection: close\r\n\r\n",
         ""},
        {"connect_is_rewritten_and_flagged",
         "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n"
         "Proxy-Connection: Keep-Alive\r\n\r\n",
         "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\nConnection: close\r\n\r\n",
         "example.com", true},
        {"empty_lines_before_request_line_ignored", "\r\nGET http://f/ HTTP/1.1\r\n\r\n",
         "GET http://f/ HTTP/1.1\r\nConnection: close\r\n\r\n", ""},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RewrittenRequest r = rewriteRequest(c.in);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.text, c.out);
        EXPECT_EQ(r.requestedHost, c.host);
        EXPECT_EQ(r.isConnect, c.connect);
    }
}

TEST(RequestHead, UnusableHeadsAreRefused) {
    EXPECT_FALSE(rewriteRequest(std::string("GET http://a/ HTTP/1.1\r\nX: a\0b\r\n\r\n", 32)).ok);
    EXPECT_FALSE(rewriteRequest("\r\n\r\n").ok);
    EXPECT_FALSE(rewriteRequest("").ok);
}

TEST(RequestHead, PostWithBodyInSameRead) {
    const std::string head =
        "POST http://g/form HTTP/1.1\r\nHost: g\r\nContent-Length: 7\r\nKeep-Alive: 5\r\n\r\n";
    const std::string read = head + "a=1&b=2";
    const HeadScan scan = scanHead(read.data(), read.size());
    ASSERT_EQ(scan.status, HeadStatus::Complete);
    EXPECT_EQ(scan.headEnd, head.size());
    const RewrittenRequest r = rewriteRequest(std::string_view(read).substr(0, scan.headEnd));
    EXPECT_EQ(r.text + read.substr(scan.headEnd),
              "POST http://g/form HTTP/1.1\r\nHost: g\r\nContent-Length: 7\r\n"
              "Connection: close\r\n\r\na=1&b=2");
}

TEST(RequestHead, ScanFindsTheEndAcrossPieces) {
    const std::string full = "GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\nBODY";
    // Fed byte by byte, the end is found exactly once the fourth byte of the mark arrives.
    std::size_t searched = 0;
    for (std::size_t size = 1; size <= full.size(); ++size) {
        const HeadScan s = scanHead(full.data(), size, searched);
        searched = size;
        if (size < full.size() - 4) {
            ASSERT_EQ(s.status, HeadStatus::Incomplete) << size;
        } else {
            ASSERT_EQ(s.status, HeadStatus::Complete) << size;
            EXPECT_EQ(s.headEnd, full.size() - 4);
            break;
        }
    }
    const std::string noEnd(64, 'x');
    EXPECT_EQ(scanHead(noEnd.data(), noEnd.size(), 0, 64).status, HeadStatus::TooLarge);
    EXPECT_EQ(scanHead(noEnd.data(), noEnd.size(), 0, 65).status, HeadStatus::Incomplete);
    EXPECT_EQ(scanHead("\r\n\r", 3).status, HeadStatus::Incomplete);
}

}  // namespace
}  // namespace cl::relay
