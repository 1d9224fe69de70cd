// What a peer offered as an HTTP proxy really is, told from the first bytes it sends back to
// an HTTP request (or to one of the greetings below), and why it cannot carry a browser's
// traffic, in the words every program shows. One classifier for the relay, the proxy tests,
// clservice and the maker's server, so they all say the same of the same peer.
//
// Pure and dependency-free (library cl_proxykind): no sockets, no settings. The callers read
// the bytes themselves, at most kAnswerBytes of them, until answerDecided() says enough.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cl::relay {

enum class ProxyKind {
    Http,          // answered with an HTTP status line (status in ProxyVerdict)
    AuthRequired,  // an HTTP proxy that asks for a password: 407 (realm in ProxyVerdict)
    Socks5,        // a SOCKS5 method or request reply: 05 xx
    Socks4,        // a SOCKS4 reply: 00 5A..5D
    Tls,           // a TLS record (handshake or alert): 15/16 03 0x; an HTTPS proxy or no proxy
    Silent,        // accepted the connection and sent nothing within the wait
    ClosedAtOnce,  // closed the connection without a byte
    NotHttp,       // anything else
};

struct ProxyVerdict {
    ProxyKind kind = ProxyKind::NotHttp;
    int status = 0;     // Http and AuthRequired: the answer's status code
    std::string realm;  // AuthRequired: the realm it names, printable and short ("" when none)
};

// Bytes of an answer worth reading to judge it: a status line and its headers (the realm).
inline constexpr std::size_t kAnswerBytes = 4096;

// True while `first` can still be the start of an HTTP status line ("HTTP/" or a prefix of it).
// The relay passes such an answer on; anything else is no HTTP answer.
bool startsLikeHttp(std::string_view first);

// Whether the bytes read so far are enough to judge: a non-HTTP start of 3 bytes or more, an
// HTTP head up to its empty line, or kAnswerBytes. A reader stops at that, at the peer's end or
// at its time limit, and judges what it has.
bool answerDecided(std::string_view first);

// The verdict on the first answer bytes (up to kAnswerBytes; more are ignored). Empty: a peer
// that ended without a byte (ClosedAtOnce); a reader that timed out with nothing makes a Silent
// verdict itself.
ProxyVerdict judgeAnswer(std::string_view first);

// The realm of a Proxy-Authenticate header's value ("Basic realm=\"x\""), printable and short;
// "" when it names none.
std::string realmOf(std::string_view proxyAuthenticate);

// Greetings that make a server of another kind answer when an HTTP request only made it
// close: a SOCKS5 greeting offering "no authentication" (05 01 00), and a TLS 1.2 ClientHello.
// Their answers are judged with judgeAnswer() too.
std::string_view socks5Greeting();
std::string_view tlsClientHello();
// A SOCKS4 CONNECT request to ipv4:port (host byte order), with an empty user id.
std::string socks4Request(unsigned ipv4, unsigned short port);

// Why the peer is no HTTP proxy that carries a request, to follow "<proxy>: ":
// "it is a SOCKS5 server, not an HTTP proxy", "it asks for a password (407, realm "x")", ...
// An Http verdict gives "it answered status N" (callers judge 2xx answers themselves).
std::string reasonText(const ProxyVerdict& verdict);

// The mark of an HTTP proxy that carries plain HTTP but refuses CONNECT (no HTTPS).
inline constexpr const char* kConnectRefusedReason =
    "it refuses CONNECT: it carries plain HTTP only, no HTTPS";
// Whether a status answered to CONNECT is a refusal of the method or of the port (as opposed
// to a target it could not reach, which says nothing of the proxy).
bool refusesConnect(int status);

}  // namespace cl::relay
