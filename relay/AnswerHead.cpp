/*
 * Reads and rewrites HTTP/1.x answer heads, and builds the 502 page the browser gets instead of an
 * upstream answer. answerStatus checks only the fixed layout of the status line. rewriteAnswerHead
 * walks the head one line at a time, ends every kept line with CR LF, drops per-connection headers
 * and leaves exactly one "Connection: close". badGatewayAnswer escapes its inputs into a short
 * HTML page with an exact Content-Length.
 */
#include "relay/AnswerHead.h"

namespace cl::relay {
namespace {

bool iequalsAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Adding 32 lowers only 'A' to 'Z'; every other byte, including non-ASCII, is compared as
        // it is.
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

}  // namespace

int answerStatus(std::string_view head) {
    // "HTTP/1.1 200 ..." : version, one space, three digits
    if (head.size() < 12 || head.substr(0, 7) != "HTTP/1." || head[8] != ' ') return -1;
    int code = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        if (head[i] < '0' || head[i] > '9') return -1;
        // For "HTTP/1.1 404 Not Found", the digits give 4, then 40, then 404.
        code = code * 10 + (head[i] - '0');
    }
    return code;
}

std::string rewriteAnswerHead(std::string_view head) {
    std::string out;
    // The 21 extra bytes are "Connection: close\r\n" (19) plus the final "\r\n" (2).
    out.reserve(head.size() + 21);
    bool first = true;
    bool sawConnection = false;
    bool droppingFold = false;  // continuation lines of a dropped header go with it
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        // Without an LF, the rest is the last line and is consumed whole.
        head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first empty line ends the head and anything after it is ignored; the closing empty
        // line is added once, at the end.
        if (line.empty()) break;
        if (first) {
            out.append(line).append("\r\n");
            first = false;
            continue;
        }
        // A folded continuation line belongs to the header before it and is dropped along with
        // that header. It is also dropped after a Connection header that was rewritten.
        if (line.front() == ' ' || line.front() == '\t') {
            if (!droppingFold) out.append(line).append("\r\n");
            continue;
        }
        // A line with no colon is taken whole as the name.
        std::string_view name = line.substr(0, line.find(':'));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        droppingFold = false;
        // A second Connection header is dropped, so the answer carries only one.
        if (iequalsAscii(name, "Proxy-Connection") || iequalsAscii(name, "Keep-Alive") ||
            (sawConnection && iequalsAscii(name, "Connection"))) {
            droppingFold = true;
            continue;
        }
        if (iequalsAscii(name, "Connection")) {
            sawConnection = true;
            droppingFold = true;
            // The name keeps its own case; only the value is replaced.
            out.append(name).append(": close\r\n");
            continue;
        }
        out.append(line).append("\r\n");
    }
    // When no Connection header was seen, one is added before the empty line.
    if (!sawConnection) out.append("Connection: close\r\n");
    out.append("\r\n");
    return out;
}

std::string notHttpAnswer(std::string_view proxy, const ProxyVerdict& verdict) {
    return badGatewayAnswer(proxy, reasonText(verdict));
}

std::string badGatewayAnswer(std::string_view proxy, std::string_view why) {
    // The address comes from the settings: escaped, as any text put into a page.
    std::string name;
    for (char c : proxy) {
        switch (c) {
            case '<':
                name += "&lt;";
                break;
            case '>':
                name += "&gt;";
                break;
            case '&':
                name += "&amp;";
                break;
            case '"':
                name += "&quot;";
                break;
            default:
                name += c;
        }
    }
    std::string reason(why);
    // The reason gets '?' in place of markup characters rather than entities.
    for (char& c : reason)
        if (c == '<' || c == '>' || c == '&') c = '?';
    const std::string body =
        "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1>"
        "<p>The proxy " +
        name + " cannot carry this request: " + reason + ".</p></body></html>\n";
    return "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace cl::relay
