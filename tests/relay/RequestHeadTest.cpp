// The request rewrite and the head scanner, as tables of wire texts.
#include <gtest/gtest.h>

#include <string>

#include <cstring>

#include "relay/AnswerHead.h"
#include "relay/ChunkedBody.h"
#include "relay/RequestHead.h"

namespace cl::relay {
namespace {

// Tests the request-head rewriter, the head-end scanner, the chunked body reader and the
// answer-head rewriter by feeding them raw wire texts and comparing what comes back. Most tests
// are tables: each row, like this one, pairs an input head with the exact rewritten text and the
// fields the rewrite reports. scanHead is called again and again on a growing buffer, with the
// count already searched, so it can resume where it stopped. ChunkedBody is fed whole and then
// byte by byte, and both ways must end at the same offset.
struct RewriteCase {
    const char* name;
    std::string in;
    std::string out;
    // Expected requestedHost: empty when there is no "Host" header spelled exactly that way,
    // otherwise the value with any ":port" cut off. A value that starts with a colon is kept
    // whole, e.g. ":81".
    std::string host;
    // Only CONNECT rows set this, so the others can leave it out of their initializers.
    bool connect = false;
};

// Every row must be accepted and must end its headers with "Connection: close". An existing
// Connection header keeps its position and the case of its name but gets the value "close".
// Otherwise the line goes after the last kept header. Proxy-Connection, Keep-Alive, TE, Trailer,
// Upgrade and the If-* conditionals are dropped in any case. Each line end becomes CR LF, empty
// lines before the request line are skipped, and blanks or tabs after a colon become one space.
TEST(RequestHead, RewriteTable) {
    const RewriteCase cases[] = {
        {"example_drops_conditional_and_proxy_connection",
         "GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n"
         "If-Modified-Since: Sat, 29 Oct 1994 19:43:31 GMT\r\nProxy-Connection: keep-alive\r\n\r\n",
         "GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\nConnection: close\r\n\r\n",
         "example.com"},
        {"every_dropped_header_in_mixed_case",
         "GET http://a/ HTTP/1.1\r\nproxy-connection: x\r\nKEEP-ALIVE: 300\r\nte: trailers\r\n"
         "tRAILER: X\r\nUpgrade: h2c\r\nif-match: \"a\"\r\n"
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
        {"bare_lf_line_ends_alone_and_mixed",
         "GET http://g/ HTTP/1.1\nHost: g\r\nX-A: 1\nKeep-Alive: 5\n\r\n",
         "GET http://g/ HTTP/1.1\r\nHost: g\r\nX-A: 1\r\nConnection: close\r\n\r\n", "g"},
        {"chunked_framing_is_kept_behind_a_bare_lf",
         "POST http://h/ HTTP/1.1\nX-A: 1\nTransfer-Encoding: chunked\n\n",
         "POST http://h/ HTTP/1.1\r\nX-A: 1\r\nTransfer-Encoding: chunked\r\n"
         "Connection: close\r\n\r\n",
         ""},
    };
    for (const RewriteCase& c : cases) {
        // Each failure message names its row.
        SCOPED_TRACE(c.name);
        // Default options: absolute-form target kept, no credentials added, Accept-Encoding kept.
        const RewrittenRequest r = rewriteRequest(c.in);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.text, c.out);
        EXPECT_EQ(r.requestedHost, c.host);
        EXPECT_EQ(r.isConnect, c.connect);
    }
}

// Every head here must come back with ok false.
TEST(RequestHead, UnusableHeadsAreRefused) {
    // The explicit length keeps the embedded NUL inside the string; the char-pointer constructor
    // would stop at it.
    EXPECT_FALSE(rewriteRequest(std::string("GET http://a/ HTTP/1.1\r\nX: a\0b\r\n\r\n", 32)).ok);
    // Only empty lines, so there is no request line to rewrite.
    EXPECT_FALSE(rewriteRequest("\r\n\r\n").ok);
    EXPECT_FALSE(rewriteRequest("").ok);
    // A valid request line shared by the rows that test a single header line.
    const std::string req = "GET http://a/ HTTP/1.1\r\n";
    const struct {
        const char* name;
        std::string head;
    } cases[] = {
        {"no_url_or_version", "GET\r\nHost: a\r\n\r\n"},
        {"no_version", "GET http://a/\r\n\r\n"},
        {"bad_version", "GET http://a/ HTTQ/1.1\r\n\r\n"},
        {"line_without_colon", req + "Host a\r\n\r\n"},
        {"blank_before_colon", req + "Transfer-Encoding : chunked\r\n\r\n"},
        {"empty_name", req + ": x\r\n\r\n"},
        {"folded_line", req + "X-A: 1\r\n Transfer-Encoding: chunked\r\n\r\n"},
        {"folded_by_tab", req + "Host: a\r\n\tb\r\n\r\n"},
        {"two_lengths", req + "Content-Length: 3\r\nContent-Length: 3\r\n\r\n"},
        {"length_list", req + "Content-Length: 3, 3\r\n\r\n"},
        {"length_not_a_number", req + "Content-Length: +3\r\n\r\n"},
        {"length_and_chunked", req + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"chunked_not_last", req + "Transfer-Encoding: chunked, gzip\r\n\r\n"},
        {"unknown_coding_alone", req + "Transfer-Encoding: gzip\r\n\r\n"},
        {"chunked_in_http_1_0", "POST http://a/ HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"bare_cr", req + "X-A: 1\rTransfer-Encoding: chunked\r\n\r\n"},
    };
    // The rows refuse: folded lines (space or tab), blanks before a colon, an empty name, a
    // missing or wrong version, and a repeated, listed or signed Content-Length. They also refuse
    // Content-Length together with chunked, chunked that is not the last coding, an unknown coding
    // alone, chunked in HTTP/1.0, and a bare CR.
    for (const auto& c : cases)
        EXPECT_FALSE(rewriteRequest(c.head).ok) << c.name;
}

TEST(RequestHead, BodyFramingAndAcceptEncoding) {
    // A Content-Length above zero gives Length framing with the parsed count.
    RewrittenRequest r = rewriteRequest("POST http://a/ HTTP/1.1\r\nContent-Length: 12\r\n\r\n");
    EXPECT_EQ(r.framing, BodyFraming::Length);
    EXPECT_EQ(r.contentLength, 12u);
    // chunked is matched without regard to case as the last coding, and the header is passed on as
    // written.
    r = rewriteRequest("POST http://a/ HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n");
    EXPECT_EQ(r.framing, BodyFraming::Chunked);
    EXPECT_NE(r.text.find("Transfer-Encoding: gzip, Chunked\r\n"), std::string::npos);
    // Content-Length 0 means no body follows, so framing is None rather than Length.
    EXPECT_EQ(rewriteRequest("GET http://a/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n").framing,
              BodyFraming::None);

    const std::string get =
        "GET http://a/ HTTP/1.1\r\nAccept-Encoding: gzip, br\r\nAccept: */*\r\n\r\n";
    // Accept-Encoding passes by default.
    EXPECT_NE(rewriteRequest(get).text.find("Accept-Encoding"), std::string::npos);
    RewriteOptions filtering;
    filtering.dropAcceptEncoding = true;
    // With dropAcceptEncoding the header is removed, in any position.
    EXPECT_EQ(rewriteRequest(get, filtering).text,
              "GET http://a/ HTTP/1.1\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

// consume returns how many bytes belong to the body, stopping right after the last chunk's
// trailers and closing blank line. Bytes of a following request are left for the caller.
TEST(RequestHead, ChunkedBodyEndsAtItsLastChunk) {
    const std::string body = "4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\nX-T: 1\r\n\r\n";
    const std::string next = "GET http://b/ HTTP/1.1\r\n\r\n";
    const std::string all = body + next;
    // Whole, and byte by byte: the end is found at the same place.
    ChunkedBody whole;
    // Chunk extensions (";ext=1") and trailer lines (X-T) are read as part of the body.
    EXPECT_EQ(whole.consume(all.data(), all.size()), body.size());
    EXPECT_TRUE(whole.done());
    ChunkedBody pieces;
    std::size_t taken = 0;
    // State carries over between calls, so single bytes give the same total.
    for (char c : all)
        taken += pieces.consume(&c, 1);
    EXPECT_EQ(taken, body.size());
    EXPECT_TRUE(pieces.done());

    ChunkedBody bareLf;
    const std::string lf = "3\nabc\n0\n\nrest";
    // Bare LF line ends are accepted; everything but the 4 bytes of "rest" is taken.
    EXPECT_EQ(bareLf.consume(lf.data(), lf.size()), lf.size() - 4);
    EXPECT_TRUE(bareLf.done());
    // A non-hex size, data not followed by a line end, an empty size line, and a size of 17 hex
    // digits that cannot fit in 64 bits all set failed().
    for (const char* bad : {"x\r\n", "3\r\nabcX", "\r\n", "ffffffffffffffff1\r\n"}) {
        ChunkedBody c;
        c.consume(bad, std::strlen(bad));
        EXPECT_TRUE(c.failed()) << bad;
    }
}

TEST(AnswerHead, FinalAnswerSaysConnectionClose) {
    // answerStatus returns the code of an HTTP status line, 1xx included, and -1 for any other
    // protocol word.
    EXPECT_EQ(answerStatus("HTTP/1.1 200 OK\r\n\r\n"), 200);
    EXPECT_EQ(answerStatus("HTTP/1.0 100 Continue\n\n"), 100);
    EXPECT_EQ(answerStatus("ICY 200 OK\r\n\r\n"), -1);
    // Every Connection header is removed, whatever its case, along with Keep-Alive and
    // Proxy-Connection. One "Connection: close" is appended after the remaining headers.
    EXPECT_EQ(
        rewriteAnswerHead("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive, x\r\n"
                          "Keep-Alive: timeout=5\r\nProxy-Connection: keep-alive\r\n"
                          "connection: y\r\n\r\n"),
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n");
    // Bare LF answers come out with CR LF line ends.
    EXPECT_EQ(rewriteAnswerHead("HTTP/1.0 200 OK\nServer: s\n\n"),
              "HTTP/1.0 200 OK\r\nServer: s\r\nConnection: close\r\n\r\n");
}

// A read that holds the head and the start of the body: only the head is rewritten, and the body
// bytes are appended unchanged.
TEST(RequestHead, PostWithBodyInSameRead) {
    const std::string head =
        "POST http://g/form HTTP/1.1\r\nHost: g\r\nContent-Length: 7\r\nKeep-Alive: 5\r\n\r\n";
    const std::string read = head + "a=1&b=2";
    const HeadScan scan = scanHead(read.data(), read.size());
    ASSERT_EQ(scan.status, HeadStatus::Complete);
    // headEnd is the offset just past the blank line, and so the start of the body.
    EXPECT_EQ(scan.headEnd, head.size());
    const RewrittenRequest r = rewriteRequest(std::string_view(read).substr(0, scan.headEnd));
    EXPECT_EQ(r.text + read.substr(scan.headEnd),
              "POST http://g/form HTTP/1.1\r\nHost: g\r\nContent-Length: 7\r\n"
              "Connection: close\r\n\r\na=1&b=2");
}

// The third argument is how many bytes were already searched, so each call only looks at what is
// new. The search still has to find an end mark that began in earlier bytes.
TEST(RequestHead, ScanFindsTheEndAcrossPieces) {
    const std::string full = "GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\nBODY";
    // Fed byte by byte, the end is found exactly once the fourth byte of the mark arrives.
    std::size_t searched = 0;
    for (std::size_t size = 1; size <= full.size(); ++size) {
        const HeadScan s = scanHead(full.data(), size, searched);
        searched = size;
        // full.size() - 4 is the head length, because "BODY" is 4 bytes.
        if (size < full.size() - 4) {
            ASSERT_EQ(s.status, HeadStatus::Incomplete) << size;
        } else {
            ASSERT_EQ(s.status, HeadStatus::Complete) << size;
            EXPECT_EQ(s.headEnd, full.size() - 4);
            break;
        }
    }
    const std::string noEnd(64, 'x');
    // The fourth argument is a size limit: 64 bytes with no end mark reach a limit of 64 and give
    // TooLarge, while a limit of 65 still allows more input.
    EXPECT_EQ(scanHead(noEnd.data(), noEnd.size(), 0, 64).status, HeadStatus::TooLarge);
    EXPECT_EQ(scanHead(noEnd.data(), noEnd.size(), 0, 65).status, HeadStatus::Incomplete);
    // A CR LF followed by a lone CR may still become a blank line, so it is not yet an end.
    EXPECT_EQ(scanHead("\r\n\r", 3).status, HeadStatus::Incomplete);
    // Bare LF ends lines too, alone or mixed with CR LF, also when found piece by piece.
    for (const std::string head : {"GET / HTTP/1.1\nHost: h\n\n", "GET / HTTP/1.1\r\nHost: h\n\r\n",
                                   "GET / HTTP/1.1\nHost: h\r\n\n"}) {
        const std::string in = head + "BODY";
        EXPECT_EQ(scanHead(in.data(), in.size()).headEnd, head.size()) << head;
        HeadScan s;
        for (std::size_t size = 1; size <= in.size() && s.status != HeadStatus::Complete; ++size)
            s = scanHead(in.data(), size, size - 1);
        EXPECT_EQ(s.headEnd, head.size()) << head;
    }
}

}  // namespace
}  // namespace cl::relay

namespace cl::relay {
namespace {

// An upstream that takes credentials, and one that takes the request for the target itself.
TEST(RequestHead, OwnCredentialsAndOriginFormTable) {
    // Rows test own credentials and the origin-form rewrite. In each options initializer the
    // second value is the credential to send, and a true third value asks for the origin-form
    // rewrite.
    const struct {
        const char* name;
        std::string in;
        RewriteOptions options;
        std::string out;  // "" = refused
        std::string host;
        // Expected targetPort: the URL's port, 80 when an http URL gives none, or the CONNECT
        // port.
        int port;
    } cases[] = {
        {"browser_credentials_replaced",
         "GET http://a/ HTTP/1.1\r\nproxy-authorization: Basic YnJvd3Nlcg==\r\nHost: a\r\n\r\n",
         {false, "Basic YTpi", false},
         "GET http://a/ HTTP/1.1\r\nHost: a\r\nConnection: close\r\n"
         "Proxy-Authorization: Basic YTpi\r\n\r\n",
         "",
         0},
        {"browser_credentials_kept_without_own",
         "GET http://a/ HTTP/1.1\r\nProxy-Authorization: Basic eA==\r\n\r\n",
         {},
         "GET http://a/ HTTP/1.1\r\nProxy-Authorization: Basic eA==\r\nConnection: close\r\n\r\n",
         "",
         0},
        {"connect_gets_credentials_too",
         "CONNECT a:443 HTTP/1.1\r\nHost: a:443\r\n\r\n",
         {false, "Basic YTpi", false},
         "CONNECT a:443 HTTP/1.1\r\nHost: a:443\r\nConnection: close\r\n"
         "Proxy-Authorization: Basic YTpi\r\n\r\n",
         "",
         0},
        {"origin_form_with_port_and_query",
         "GET http://Site.example:8080/p/q?x=1 HTTP/1.1\r\nHost: site.example:8080\r\n"
         "Proxy-Authorization: Basic eA==\r\n\r\n",
         {false, "Basic YTpi", true},
         "GET /p/q?x=1 HTTP/1.1\r\nHost: site.example:8080\r\nConnection: close\r\n\r\n",
         "Site.example",
         8080},
        {"origin_form_default_port_and_root",
         "GET HTTP://a.example HTTP/1.0\r\n\r\n",
         {false, "", true},
         "GET / HTTP/1.0\r\nConnection: close\r\n\r\n",
         "a.example",
         80},
        {"origin_form_ipv6",
         "GET http://[::1]:81/x HTTP/1.1\r\n\r\n",
         {false, "", true},
         "GET /x HTTP/1.1\r\nConnection: close\r\n\r\n",
         "::1",
         81},
        {"connect_target",
         "CONNECT b.example:443 HTTP/1.1\r\n\r\n",
         {false, "", true},
         "CONNECT b.example:443 HTTP/1.1\r\nConnection: close\r\n\r\n",
         "b.example",
         443},
        {"origin_form_refuses_https_target",
         "GET https://a/ HTTP/1.1\r\n\r\n",
         {false, "", true},
         "",
         "",
         0},
        {"origin_form_refuses_origin_form",
         "GET /x HTTP/1.1\r\nHost: a\r\n\r\n",
         {false, "", true},
         "",
         "",
         0},
        {"connect_without_port",
         "CONNECT b.example HTTP/1.1\r\n\r\n",
         {false, "", true},
         "",
         "",
         0},
        {"port_out_of_range", "GET http://a:65536/ HTTP/1.1\r\n\r\n", {false, "", true}, "", "", 0},
    };
    // Own credentials replace a Proxy-Authorization of any case and are appended after
    // "Connection: close", CONNECT included; without them the client's header passes. In origin
    // form the target becomes path and query ("/" when empty), and Proxy-Authorization is dropped
    // even when credentials are given. The scheme is matched without case, the host keeps its case
    // and loses IPv6 brackets, and an https URL, an origin-form input, a portless CONNECT or port
    // 65536 is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RewrittenRequest r = rewriteRequest(c.in, c.options);
        // A row expects refusal exactly when its expected text is empty.
        EXPECT_EQ(r.ok, !c.out.empty());
        // Refused results carry no target to compare.
        if (!r.ok) continue;
        EXPECT_EQ(r.text, c.out);
        EXPECT_EQ(r.targetHost, c.host);
        EXPECT_EQ(r.targetPort, c.port);
    }
}

}  // namespace
}  // namespace cl::relay
