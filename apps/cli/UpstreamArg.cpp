/*
 * Turns the upstream argument into a proxy address, reading a bare HOST:PORT record as an HTTP
 * proxy, then fills a missing password from standard input or the environment; shownAddress hides
 * credentials in messages.
 */
#include "apps/cli/UpstreamArg.h"

#include <cstdio>
#include <cstdlib>

#include "platform/net/Address.h"

namespace cl::cli {

UpstreamArg upstreamArg(const std::string& text, bool passwordStdin) {
    UpstreamArg out;
    auto parsed = relay::parseProxyAddress(text);
    if (!parsed.address) {
        // A proxy record: the address, then what the lists add after it.
        const auto hp = platform::net::splitHostPort(text);
        // Only a plain host with a port of 1..65535, and no scheme or '@', becomes an HTTP proxy;
        // anything else keeps the parser's reason.
        if (text.find("://") != std::string::npos || text.find('@') != std::string::npos ||
            hp.host.empty() || hp.port < 1 || hp.port > 65535) {
            out.error = parsed.reason;
            return out;
        }
        parsed.address = relay::ProxyAddress{relay::ProxyScheme::Http, {}, {}, hp.host, hp.port};
    }
    relay::ProxyAddress& a = *parsed.address;
    if (passwordStdin) {
        if (a.user.empty()) {
            out.error = std::string(kPasswordStdin) + " needs a USER@ in the proxy";
            return out;
        }
        if (!a.password.empty()) {
            out.error = std::string("a password in the proxy and ") + kPasswordStdin;
            return out;
        }
        std::string line;
        // Reads one line up to a newline or EOF; a trailing CR from CRLF input is dropped next.
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
            line += static_cast<char>(c);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        a.password = std::move(line);
    } else if (!a.user.empty() && a.password.empty()) {
        // The variable is read only when a user is given without a password, so a password in the
        // text wins.
        if (const char* env = std::getenv(kPasswordVariable)) a.password = env;
    }
    out.address = std::move(parsed.address);
    return out;
}

std::string shownAddress(const std::string& text) {
    const auto at = text.rfind('@');
    if (at == std::string::npos) return text;
    const auto scheme = text.find("://");
    const std::size_t from = scheme == std::string::npos || scheme > at ? 0 : scheme + 3;
    return text.substr(0, from) + "...@" + text.substr(at + 1);
}

}  // namespace cl::cli
