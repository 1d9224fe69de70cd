/*
 * Classifies a peer's first answer bytes and builds the probes that provoke them. Readers feed the
 * bytes gathered so far to answerDecided until it says enough; judgeAnswer then looks for an HTTP
 * status line through statusOf, taking the realm from the first Proxy-Authenticate header on a
 * 407, and otherwise matches the leading bytes against the SOCKS5, SOCKS4 and TLS patterns.
 * reasonText turns the verdict into its message. socks5Greeting, tlsClientHello and socks4Request
 * are byte sequences sent to make a non-HTTP server answer; only the hello keeps state, built once
 * on first use.
 */
#include "relay/ProxyKind.h"

#include <algorithm>
#include <cctype>

namespace cl::relay {
namespace {

constexpr std::string_view kHttpStart = "HTTP/";
constexpr std::size_t kMaxRealm = 64;

unsigned char at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Case is ignored on both sides; false when s is shorter than prefix.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != lower(prefix[i])) return false;
    return true;
}

// "HTTP/d.d NNN": the status, or -1.
int statusOf(std::string_view head) {
    // Needs the fixed 12-byte form: "HTTP/1.1 407 Proxy Authentication Required" gives 407, while
    // "HTTP/2 200" and "HTTP/1.1 2000" give -1.
    if (head.size() < 12 || head.substr(0, 5) != kHttpStart) return -1;
    if (!digit(head[5]) || head[6] != '.' || !digit(head[7]) || head[8] != ' ') return -1;
    if (!digit(head[9]) || !digit(head[10]) || !digit(head[11])) return -1;
    if (head.size() > 12 && head[12] != ' ' && head[12] != '\r' && head[12] != '\n') return -1;
    return (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
}

std::string realmInValue(std::string_view line) {
    // Takes the first "realm=" anywhere in the line, case ignored, so "REALM=x" counts too. A
    // quoted value runs to the next '"', a bare one to ',', ' ' or '\r'; characters past 64 are
    // dropped while the scan still runs to that end, and "a\tb" becomes "a?b".
    for (std::size_t i = 0; i + 6 <= line.size(); ++i) {
        if (!startsWithNoCase(line.substr(i), "realm=")) continue;
        std::string_view v = line.substr(i + 6);
        std::string realm;
        const bool quoted = !v.empty() && v.front() == '"';
        if (quoted) v.remove_prefix(1);
        for (char c : v) {
            if (quoted ? c == '"' : (c == ',' || c == ' ' || c == '\r')) break;
            // Peer text goes into log lines and windows: one short printable line.
            const auto u = static_cast<unsigned char>(c);
            if (realm.size() < kMaxRealm) realm += (u < 0x20 || u >= 0x7f) ? '?' : c;
        }
        return realm;
    }
    return {};
}

// The realm of the first Proxy-Authenticate header: quoted or a bare token.
std::string realmIn(std::string_view head) {
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t end = head.find('\n', pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        pos = end + 1;
        // Lines split at '\n' keep any '\r', which ends a bare realm; 19 is the length of
        // "proxy-authenticate:". Only the first such header is read.
        if (startsWithNoCase(line, "proxy-authenticate:")) return realmInValue(line.substr(19));
    }
    return {};
}

}  // namespace

std::string realmOf(std::string_view proxyAuthenticate) {
    return realmInValue(proxyAuthenticate);
}

// Compares only the bytes there are, so "" and "HT" give true and "HTTX" gives false.
bool startsLikeHttp(std::string_view first) {
    const std::size_t n = std::min(first.size(), kHttpStart.size());
    return first.substr(0, n) == kHttpStart.substr(0, n);
}

// "abc" decides at three bytes; "HTTP/1.1 200 OK\r\n" waits for its blank line; 4096 bytes decide
// whatever they hold.
bool answerDecided(std::string_view first) {
    if (first.size() >= kAnswerBytes) return true;
    if (!startsLikeHttp(first)) return first.size() >= 3;
    return first.find("\r\n\r\n") != std::string_view::npos ||
           first.find("\n\n") != std::string_view::npos;
}

ProxyVerdict judgeAnswer(std::string_view first) {
    // Bytes past kAnswerBytes are ignored, matching the limit answerDecided reads to.
    first = first.substr(0, kAnswerBytes);
    ProxyVerdict v;
    if (first.empty()) {
        v.kind = ProxyKind::ClosedAtOnce;
        return v;
    }
    const int status = statusOf(first);
    // A valid status line wins over the byte patterns below; only 407 counts as AuthRequired.
    if (status >= 0) {
        v.status = status;
        v.kind = status == 407 ? ProxyKind::AuthRequired : ProxyKind::Http;
        if (status == 407) v.realm = realmIn(first);
        return v;
    }
    // The length bounds keep these matches to short replies of the kinds described in ProxyKind;
    // anything unmatched keeps the default NotHttp.
    const std::size_t n = first.size();
    if (at(first, 0) == 0x05 && n >= 2 && n <= 10) {
        v.kind = ProxyKind::Socks5;
    } else if (at(first, 0) == 0x00 && n >= 2 && n <= 8 && at(first, 1) >= 0x5a &&
               at(first, 1) <= 0x5d) {
        v.kind = ProxyKind::Socks4;
    } else if ((at(first, 0) == 0x15 || at(first, 0) == 0x16) && n >= 3 && at(first, 1) == 0x03 &&
               at(first, 2) <= 0x04) {
        v.kind = ProxyKind::Tls;
    }
    return v;
}

std::string_view socks5Greeting() {
    return std::string_view("\x05\x01\x00", 3);
}

// Lengths are written high byte first. The handshake length takes three bytes whose top one is
// zero, since the body is far below 65,536 bytes.
std::string_view tlsClientHello() {
    // TLS 1.2 ClientHello: a fixed random, no session, four common suites (ECDHE and RSA,
    // AES-GCM and AES-CBC), x25519/P-256, uncompressed points, RSA/ECDSA/PSS signatures.
    static const std::string hello = [] {
        std::string body;
        body += "\x03\x03";                                                   // client_version
        body += std::string(32, '\x5c');                                      // random
        body += std::string("\x00", 1);                                       // session id
        body += std::string("\x00\x08\xc0\x2f\xc0\x2b\x00\x9c\x00\x2f", 10);  // suites
        body += std::string("\x01\x00", 2);                                   // compression: null
        std::string ext;
        ext += std::string("\x00\x0a\x00\x06\x00\x04\x00\x1d\x00\x17", 10);  // groups
        ext += std::string("\x00\x0b\x00\x02\x01\x00", 6);                   // point formats
        ext += std::string("\x00\x0d\x00\x0a\x00\x08\x04\x01\x04\x03\x08\x04\x02\x01", 14);
        body += static_cast<char>(ext.size() >> 8);
        body += static_cast<char>(ext.size() & 0xff);
        body += ext;
        std::string handshake = "\x01";
        handshake += '\0';
        handshake += static_cast<char>(body.size() >> 8);
        handshake += static_cast<char>(body.size() & 0xff);
        handshake += body;
        std::string record = "\x16\x03\x01";
        record += static_cast<char>(handshake.size() >> 8);
        record += static_cast<char>(handshake.size() & 0xff);
        return record + handshake;
    }();
    return hello;
}

// Port and address go high byte first: port 8080 gives 0x1f 0x90, ipv4 0x7f000001 gives 7f 00 00
// 01.
std::string socks4Request(unsigned ipv4, unsigned short port) {
    std::string r = "\x04\x01";
    r += static_cast<char>(port >> 8);
    r += static_cast<char>(port & 0xff);
    for (int shift = 24; shift >= 0; shift -= 8)
        r += static_cast<char>((ipv4 >> shift) & 0xff);
    r += '\0';  // empty user id
    return r;
}

// NotHttp, and any value the switch does not name, falls through to the generic text; judgeAnswer
// itself never yields Silent.
std::string reasonText(const ProxyVerdict& verdict) {
    switch (verdict.kind) {
        case ProxyKind::Http:
            return "it answered status " + std::to_string(verdict.status);
        case ProxyKind::AuthRequired:
            return verdict.realm.empty()
                       ? std::string("it asks for a password (407)")
                       : "it asks for a password (407, realm \"" + verdict.realm + "\")";
        case ProxyKind::Socks5:
            return "it is a SOCKS5 server, not an HTTP proxy";
        case ProxyKind::Socks4:
            return "it is a SOCKS4 server, not an HTTP proxy";
        case ProxyKind::Tls:
            return "it is a TLS server (an HTTPS proxy or not a proxy at all), not an HTTP proxy";
        case ProxyKind::Silent:
            return "it accepts the connection but sends nothing";
        case ProxyKind::ClosedAtOnce:
            return "it closes the connection at once";
        case ProxyKind::NotHttp:
            break;
    }
    return "it is not an HTTP proxy";
}

// 403 and 407 give true, as does 501; 502 and 200 give false.
bool refusesConnect(int status) {
    // 400/403/405 and 501 refuse the method or the port; 407 asks for a password the plain
    // exchange did not need. 5xx other than 501 say the target could not be reached.
    return (status >= 400 && status < 500) || status == 501;
}

}  // namespace cl::relay
