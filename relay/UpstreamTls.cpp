/*
 * Sets up and drives OpenSSL client sessions to an HTTPS proxy on a non-blocking socket.
 * newUpstreamTls builds a session from one shared context and binds it to the proxy's name or
 * address. upstreamTlsHandshake then repeats SSL_connect, polling the socket and an optional stop
 * descriptor between tries, until the handshake is done, fails, is stopped or passes the deadline.
 */
#include "relay/UpstreamTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace cl::relay {
namespace {

SSL_CTX* context() {
    // Made once: loading the trust store for every connection would cost more than the
    // handshake.
    static SSL_CTX* const ctx = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_client_method());
        // A failed SSL_CTX_new stays null for good: the static is set once, so every later call
        // returns null too.
        if (!c) return c;
        SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
        SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(c);
        // The relay's buffers move between tries, and a short write is taken as such.
        SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // A proxy that closes without close_notify ends the stream as a plain TCP one would.
        SSL_CTX_set_options(c, SSL_OP_IGNORE_UNEXPECTED_EOF);
        return c;
    }();
    return ctx;
}

bool isAddress(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

SslPtr newUpstreamTls(int fd, const std::string& host) {
    SSL_CTX* const ctx = context();
    if (!ctx) return {};
    SslPtr ssl(SSL_new(ctx));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return {};
    // An IP literal is checked against the certificate's IP entries and is sent without SNI, which
    // carries only host names; a name is checked as a host and sent as SNI.
    if (isAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1) return {};
    } else {
        if (SSL_set1_host(ssl.get(), host.c_str()) != 1) return {};
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    }
    return ssl;
}

std::string upstreamTlsHandshake(SSL* ssl, int fd, int stopped,
                                 std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // Clears the thread's error queue so that SSL_get_error reports only this try's cause.
        ERR_clear_error();
        const int r = SSL_connect(ssl);
        if (r == 1) return {};
        const int err = SSL_get_error(ssl, r);
        short events = 0;
        if (err == SSL_ERROR_WANT_READ) events = POLLIN;
        if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        // Any error other than want-read or want-write is final, and a failed certificate
        // verification is named before the generic failure.
        if (events == 0) {
            const long verify = SSL_get_verify_result(ssl);
            if (verify != X509_V_OK)
                return std::string("its certificate is not trusted (") +
                       X509_verify_cert_error_string(verify) + ")";
            return "the TLS handshake failed: it may be no HTTPS proxy";
        }
        // Milliseconds to the deadline plus one, so a truncated remainder does not wake poll just
        // before the deadline, clamped to [0, 2^30]; -1 waits without end. E.g. 0.4 ms left
        // truncates to 0 and gives 1.
        const auto left =
            deadline == Clock::time_point::max()
                ? -1
                : std::clamp<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                              .count() +
                          1,
                      0, 1 << 30);
        pollfd p[2] = {{fd, events, 0}, {stopped, POLLIN, 0}};
        const int n = ::poll(p, stopped >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        // When stopped < 0 only one entry is polled, so p[1].revents stays 0 and only a poll error
        // ends the handshake here.
        if (n < 0 || p[1].revents) return "the relay stopped";
        if (n == 0) return "it did not finish the TLS handshake in time";
    }
}

}  // namespace cl::relay
