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
constexpr std::array<std::string_view, 11> kDropped = {"Proxy-Connection",
                                                       "Keep-Alive",
                                                       "TE",
                                                       "Trailer",
                                                       "Transfer-Encoding",
                                                       "Upgrade",
                                                       "If-Match",
                                                       "If-Modified-Since",
                                                       "If-Range",
                                                       "If-Unmodified-Since",
                                                       "If-None-Match"};

bool dropped(std::string_view name) {
    for (std::string_view d : kDropped)
        if (iequalsAscii(name, d)) return true;
    return false;
}

// Splits at the first space; the part after it (or empty) goes to `rest`.
std::string_view splitAtSpace(std::string_view text, std::string_view& rest) {
    const std::size_t sp = text.find(' ');
    if (sp == std::string_view::npos) {
        rest = {};
        return text;
    }
    rest = text.substr(sp + 1);
    return text.substr(0, sp);
}

}  // namespace

HeadScan scanHead(const char* data, std::size_t size, std::size_t searchedBefore,
                  std::size_t capacity) {
    // The end mark may straddle the earlier search's end: look back three bytes.
    std::size_t from = searchedBefore > 3 ? searchedBefore - 3 : 0;
    while (from + 4 <= size) {
        const void* cr = std::memchr(data + from, '\r', size - from - 3);
        if (!cr) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        if (std::memcmp(data + at, "\r\n\r\n", 4) == 0) return {HeadStatus::Complete, at + 4};
        from = at + 1;
    }
    return {size >= capacity ? HeadStatus::TooLarge : HeadStatus::Incomplete, 0};
}

RewrittenRequest rewriteRequest(std::string_view head) {
    RewrittenRequest out;
    // The head is text up to its empty line; a NUL in it makes it unreadable as such.
    if (head.find('\0') != std::string_view::npos) return out;
    // Empty lines before the request line are ignored (RFC 9112 section 2.2).
    while (head.substr(0, 2) == kCrlf)
        head.remove_prefix(2);
    std::size_t eol = head.find(kCrlf);
    if (head.empty() || eol == std::string_view::npos) return out;

    // Request line: method, target, version, each split at the first space.
    std::string_view rest;
    const std::string_view method = splitAtSpace(head.substr(0, eol), rest);
    std::string_view version;
    const std::string_view target = splitAtSpace(rest, version);
    out.isConnect = method == "CONNECT";

    out.text.reserve(head.size() + 24);
    out.text.append(method).append(" ").append(target).append(" ").append(version).append(kCrlf);

    bool sawConnection = false;
    head.remove_prefix(eol + 2);
    // Header lines until the empty line (or the end of the text).
    while ((eol = head.find(kCrlf)) != std::string_view::npos && eol != 0) {
        const std::string_view line = head.substr(0, eol);
        head.remove_prefix(eol + 2);
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        std::string_view value;
        if (colon != std::string_view::npos) {
            value = line.substr(colon + 1);
            // The value starts after the optional blanks (RFC 9112 section 5.1).
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
        }
        if (name == "Host") {
            const std::size_t c = value.find(':');
            out.requestedHost =
                std::string(c == 0 || c == std::string_view::npos ? value : value.substr(0, c));
        }
        if (dropped(name)) continue;
        if (iequalsAscii(name, "Connection")) {
            sawConnection = true;
            value = "close";
        }
        out.text.append(name).append(": ").append(value).append(kCrlf);
    }
    if (!sawConnection) out.text.append("Connection: close\r\n");
    out.text.append(head);  // the empty line
    out.ok = true;
    return out;
}

}  // namespace cl::relay
