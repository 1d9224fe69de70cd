#include "relay/RequestHead.h"

#include <array>
#include <cstring>

namespace cl::relay {
namespace {

constexpr std::string_view kCrlf = "\r\n";

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool iequalsAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Hop-by-hop headers (RFC 9110 section 7.6.1) and the conditional ones (section 13.1): the
// upstream must always answer with the full resource on a connection of its own.
// Transfer-Encoding is not among them: it frames the body that follows.
constexpr std::array<std::string_view, 10> kDropped = {
    "Proxy-Connection",  "Keep-Alive", "TE",
    "Trailer",           "Upgrade",    "If-Match",
    "If-Modified-Since", "If-Range",   "If-Unmodified-Since",
    "If-None-Match"};

bool dropped(std::string_view name) {
    for (std::string_view d : kDropped)
        if (iequalsAscii(name, d)) return true;
    return false;
}

// token characters (RFC 9110 section 5.6.2)
bool isTchar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isTchar(c)) return false;
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The next line of `text` without its LF and an optional CR before it; false when no LF is
// left. A CR anywhere else makes the line malformed (RFC 9112 section 2.2).
bool nextLine(std::string_view& text, std::string_view& line, bool& malformed) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return false;
    line = text.substr(0, lf);
    text.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) malformed = true;
    return true;
}

// request-line = method SP request-target SP HTTP-version (RFC 9112 section 3)
bool splitRequestLine(std::string_view line, std::string_view& method, std::string_view& target,
                      std::string_view& version) {
    const std::size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return false;
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return false;
    method = line.substr(0, sp1);
    target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    version = line.substr(sp2 + 1);
    if (!isToken(method) || target.empty()) return false;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    return version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' &&
           version[5] <= '9' && version[6] == '.' && version[7] >= '0' && version[7] <= '9';
}

// Content-Length = 1*DIGIT (RFC 9110 section 8.6); a list of values is refused.
bool parseLength(std::string_view v, std::uint64_t& out) {
    if (v.empty() || v.size() > 18) return false;
    out = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// Transfer-Encoding of a request must end with chunked, once (RFC 9112 section 6.1).
bool endsWithChunkedOnce(std::string_view v) {
    bool last = false;
    int chunked = 0;
    while (!v.empty()) {
        const std::size_t comma = v.find(',');
        const std::string_view coding = trimBlanks(v.substr(0, comma));
        if (coding.empty()) return false;
        last = iequalsAscii(coding, "chunked");
        chunked += last ? 1 : 0;
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
    }
    return last && chunked == 1;
}

// "host:port", "[v6]:port" or, with a default port, "host"; false when malformed.
bool splitAuthority(std::string_view authority, int defaultPort, std::string& host, int& port) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view digits;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() != ':') return false;
        if (!authority.empty()) digits = authority.substr(1);
    } else {
        const auto colon = authority.rfind(':');
        host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) digits = authority.substr(colon + 1);
    }
    if (host.empty() || host.size() > 255) return false;
    if (digits.empty()) {
        port = defaultPort;
        return port > 0;
    }
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    port = 0;
    for (char c : digits)
        port = port * 10 + (c - '0');
    return port >= 1 && port <= 65535;
}

// The target of a request to a proxy in origin form: "http://h:1/p?q" gives h, 1 and "/p?q".
// Only http: a browser sends https through CONNECT.
bool toOriginForm(std::string_view target, std::string& host, int& port, std::string_view& path) {
    constexpr std::string_view kHttp = "http://";
    if (target.size() < kHttp.size() || !iequalsAscii(target.substr(0, kHttp.size()), kHttp))
        return false;
    target.remove_prefix(kHttp.size());
    const auto end = target.find_first_of("/?#");
    path = end == std::string_view::npos ? std::string_view("/") : target.substr(end);
    return splitAuthority(target.substr(0, end), 80, host, port);
}

}  // namespace

HeadScan scanHead(const char* data, std::size_t size, std::size_t searchedBefore,
                  std::size_t capacity) {
    // The end mark ("\n\n" or "\n\r\n") may straddle the earlier search's end: look back.
    std::size_t from = searchedBefore > 2 ? searchedBefore - 2 : 0;
    while (from + 2 <= size) {
        const void* lf = std::memchr(data + from, '\n', size - from - 1);
        if (!lf) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        if (data[at + 1] == '\n') return {HeadStatus::Complete, at + 2};
        if (data[at + 1] == '\r' && at + 2 < size && data[at + 2] == '\n')
            return {HeadStatus::Complete, at + 3};
        from = at + 1;
    }
    return {size >= capacity ? HeadStatus::TooLarge : HeadStatus::Incomplete, 0};
}

RewrittenRequest rewriteRequest(std::string_view head, const RewriteOptions& options) {
    RewrittenRequest out;
    // The head is text up to its empty line; a NUL in it makes it unreadable as such.
    if (head.find('\0') != std::string_view::npos) return out;
    bool malformed = false;
    std::string_view line;
    // Empty lines before the request line are ignored (RFC 9112 section 2.2).
    do {
        if (!nextLine(head, line, malformed)) return out;
    } while (line.empty() && !malformed);
    std::string_view method, target, version;
    if (malformed || !splitRequestLine(line, method, target, version)) return out;
    out.isConnect = method == "CONNECT";
    if (options.toOrigin) {
        if (out.isConnect) {
            if (!splitAuthority(target, 0, out.targetHost, out.targetPort)) return out;
        } else if (!toOriginForm(target, out.targetHost, out.targetPort, target)) {
            return out;
        }
    }
    const bool ownAuthorization = options.toOrigin || !options.proxyAuthorization.empty();

    out.text.reserve(head.size() + 24);
    out.text.append(method).append(" ").append(target).append(" ").append(version).append(kCrlf);

    bool sawConnection = false;
    bool sawLength = false;
    bool sawTransferEncoding = false;
    // Header lines until the empty line.
    for (;;) {
        if (!nextLine(head, line, malformed) || malformed) return {};
        if (line.empty()) break;
        // Folded lines and blanks before the colon hide a header from the checks below, and
        // a field without a colon has no meaning: all refused (RFC 9112 section 5).
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return {};
        const std::string_view name = line.substr(0, colon);
        if (!isToken(name)) return {};
        std::string_view value = line.substr(colon + 1);
        // The value starts after the optional blanks (RFC 9112 section 5.1).
        while (!value.empty() && isBlank(value.front()))
            value.remove_prefix(1);

        if (name == "Host") {
            const std::size_t c = value.find(':');
            out.requestedHost =
                std::string(c == 0 || c == std::string_view::npos ? value : value.substr(0, c));
        }
        if (iequalsAscii(name, "Content-Length")) {
            if (sawLength || !parseLength(trimBlanks(value), out.contentLength)) return {};
            sawLength = true;
        } else if (iequalsAscii(name, "Transfer-Encoding")) {
            if (sawTransferEncoding || !endsWithChunkedOnce(value)) return {};
            sawTransferEncoding = true;
        }
        if (dropped(name)) continue;
        if (ownAuthorization && iequalsAscii(name, "Proxy-Authorization")) continue;
        if (options.dropAcceptEncoding && iequalsAscii(name, "Accept-Encoding")) continue;
        if (iequalsAscii(name, "Connection")) {
            sawConnection = true;
            value = "close";
        }
        out.text.append(name).append(": ").append(value).append(kCrlf);
    }
    // Both framings at once is the shape of request smuggling (RFC 9112 section 6.1), and
    // HTTP/1.0 knows no chunked framing: both refused.
    if (sawTransferEncoding && (sawLength || version == "HTTP/1.0")) return {};
    if (!out.isConnect) {
        if (sawTransferEncoding)
            out.framing = BodyFraming::Chunked;
        else if (sawLength && out.contentLength > 0)
            out.framing = BodyFraming::Length;
    }
    if (!sawConnection) out.text.append("Connection: close\r\n");
    if (!options.toOrigin && !options.proxyAuthorization.empty())
        out.text.append("Proxy-Authorization: ").append(options.proxyAuthorization).append(kCrlf);
    out.text.append(kCrlf);
    out.ok = true;
    return out;
}

}  // namespace cl::relay
