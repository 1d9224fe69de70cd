// TLS to an HTTPS proxy: the proxy's certificate is checked against the system's trust store
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR name another store) and against
// the proxy's host name or address. OpenSSL, because the relay's process already carries it
// through libcurl: one TLS library, one store.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

namespace cl::relay {

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A client session on the connected socket fd for `host`; null when OpenSSL cannot make one.
SslPtr newUpstreamTls(int fd, const std::string& host);

// Runs the handshake on the non-blocking fd until it is done (""), until `deadline`, or until
// `stopped` (when >= 0) is readable; otherwise why it failed, to follow "<proxy> cannot carry
// this request: ".
std::string upstreamTlsHandshake(SSL* ssl, int fd, int stopped,
                                 std::chrono::steady_clock::time_point deadline);

}  // namespace cl::relay
