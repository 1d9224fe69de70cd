/*
 * Turns the text naming a proxy into an HTTP session's proxy settings. An empty text means a
 * direct connection, and a text with no kind is handed on unchanged. A kinded address becomes a
 * libcurl proxy URL, with the user and password that withPassword gives set apart from it.
 * isPlainHttp sorts texts the same way routeThrough does.
 */
#include "tester/ProxyRoute.h"

#include "proxylist/ProxyPasswords.h"
#include "proxylist/ProxyRecord.h"

namespace cl::tester {

std::string curlProxyUrl(const relay::ProxyAddress& proxy) {
    std::string url;
    switch (proxy.scheme) {
        case relay::ProxyScheme::Http:
            url = "http://";
            break;
        case relay::ProxyScheme::Https:
            url = "https://";
            break;
        case relay::ProxyScheme::Socks5:
            // With socks5h and socks4a the proxy resolves the target's host name, so the test does
            // no local lookup.
            url = "socks5h://";
            break;
        case relay::ProxyScheme::Socks4a:
            url = "socks4a://";
            break;
    }
    const bool v6 = proxy.host.find(':') != std::string::npos;
    url += v6 ? "[" + proxy.host + "]" : proxy.host;
    return url + ":" + std::to_string(proxy.port);
}

void routeThrough(platform::inet::Session& session, std::string_view proxyText,
                  const std::string& bypass) {
    namespace inet = platform::inet;
    if (proxyText.empty()) {
        session.setProxy(inet::Access::Direct);
        return;
    }
    // A plain text goes to the HTTP layer as it always did (its own rules for odd ports).
    if (!proxylist::kindedAddress(proxyText)) {
        session.setProxy(inet::Access::Proxy, std::string(proxyText), bypass);
        // Empty credentials are set, so a user set for an earlier proxy on this session does not
        // go along.
        session.setProxyCredentials({}, {});
        return;
    }
    const relay::ProxyAddress proxy = proxylist::withPassword(proxyText);
    session.setProxy(inet::Access::Proxy, curlProxyUrl(proxy), bypass);
    session.setProxyCredentials(proxy.user, proxy.password);
}

bool isPlainHttp(std::string_view proxyText) {
    const auto kinded = proxylist::kindedAddress(proxyText);
    // A text without a kind counts as plain HTTP, since routeThrough gives it to the HTTP layer as
    // it is.
    return !kinded || kinded->scheme == relay::ProxyScheme::Http;
}

}  // namespace cl::tester
