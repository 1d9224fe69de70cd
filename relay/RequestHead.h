// The browser's request head and its rewrite for the upstream proxy: one request per
// connection, no hop-by-hop or conditional headers, "Connection: close" always present.
// Pure text work, shared by the connection threads, the tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cl::relay {

// Room for the browser's head (and whatever body arrives with it); a head that does not end
// within it is refused.
inline constexpr std::size_t kTransferBufferSize = 25001;

enum class HeadStatus {
    Incomplete,  // no empty line yet and room left: read more
    Complete,    // the empty line is there; headEnd is the offset just past it
    TooLarge,    // the buffer is full and holds no empty line
};

struct HeadScan {
    HeadStatus status = HeadStatus::Incomplete;
    std::size_t headEnd = 0;
};

// Looks for the empty line that ends a head in data[0, size). A line ends with LF, with or
// without a CR before it (RFC 9112 section 2.2), so "\n\n", "\n\r\n", "\r\n\r\n" all end it.
// `searchedBefore` bytes were already searched by an earlier call, so a head read in many
// pieces is scanned once. `capacity` is the buffer size the head must fit into.
HeadScan scanHead(const char* data, std::size_t size, std::size_t searchedBefore = 0,
                  std::size_t capacity = kTransferBufferSize);

// How the request's body is delimited (RFC 9112 section 6.3): a request without
// Content-Length or Transfer-Encoding has none.
enum class BodyFraming { None, Length, Chunked };

struct RewriteOptions {
    // The answer must come uncompressed for the tag filter to see its tags.
    bool dropAcceptEncoding = false;
    // An HTTP proxy with a password: this Proxy-Authorization value replaces the browser's.
    std::string_view proxyAuthorization;
    // A SOCKS upstream: the request goes to the target itself, so an absolute target becomes
    // origin form ("/path"), no Proxy-Authorization is passed on, and the target's host and
    // port are given out (of CONNECT's authority too).
    bool toOrigin = false;
};

struct RewrittenRequest {
    bool ok = false;         // false: the head is malformed; drop the connection, send nothing
    bool isConnect = false;  // the method is CONNECT: what follows is a tunnel
    BodyFraming framing = BodyFraming::None;
    std::uint64_t contentLength = 0;  // with BodyFraming::Length
    std::string text;           // the rebuilt head, CR LF line ends, ending with the empty line
    std::string requestedHost;  // from the "Host" header (name compared with case)
    // With toOrigin: the host (IPv6 without brackets) and port the request is for.
    std::string targetHost;
    int targetPort = 0;
};

// Rebuilds a complete head (everything up to and including the empty line). Body bytes
// that followed the head are not part of `head`.
RewrittenRequest rewriteRequest(std::string_view head, const RewriteOptions& options = {});

}  // namespace cl::relay
