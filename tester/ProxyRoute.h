// How every test reaches the proxy under test, whatever its kind: through libcurl's own
// support for it. A SOCKS proxy always gets the target's name to resolve (socks5h, socks4a),
// so a test resolves nothing the browsers' traffic would not; a proxy with a user gets the
// password the keyring holds for it.
#pragma once

#include <string>
#include <string_view>

#include "platform/inet/Inet.h"
#include "relay/ProxyAddress.h"

namespace cl::tester {

// libcurl's proxy URL of an address: "http://h:p", "https://h:p", "socks5h://h:p",
// "socks4a://h:p" (an IPv6 host in brackets); no user or password in it.
std::string curlProxyUrl(const relay::ProxyAddress& proxy);

// The session's requests go through the proxy the text names (a record or an address, with
// its kind and user), with its password from the keyring. Empty text: straight to the server.
// bypass: as the session's (see inet::Session).
void routeThrough(platform::inet::Session& session, std::string_view proxyText,
                  const std::string& bypass = {});

// The proxy is of another kind than a plain HTTP proxy: SOCKS or TLS to the proxy.
bool isPlainHttp(std::string_view proxyText);

}  // namespace cl::tester
