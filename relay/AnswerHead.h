// The head of the upstream's answer to a plain request, as the browser gets it: the relay
// carries one request per browser connection, so the final answer says "Connection: close"
// (RFC 9112 section 9.6) and the browser sends its next request on a new connection, where
// it is rewritten like the first, even when the upstream proxy kept its own connection open.
#pragma once

#include <string>
#include <string_view>

#include "relay/ProxyKind.h"

namespace cl::relay {

// The status code of a head that starts with an HTTP/1.x status line; -1 otherwise.
int answerStatus(std::string_view head);

// The head with "Proxy-Connection" and "Keep-Alive" dropped and its "Connection" header (or
// a new one before the empty line) saying "close"; every other line as it came, with CR LF.
std::string rewriteAnswerHead(std::string_view head);

// What the browser gets instead of an upstream answer that is no HTTP: a 502 with a short
// page naming the proxy ("host:port") and what it is, and "Connection: close".
std::string notHttpAnswer(std::string_view proxy, const ProxyVerdict& verdict);
// The same page with its own reason: "The proxy <proxy> cannot carry this request: <reason>."
std::string badGatewayAnswer(std::string_view proxy, std::string_view reason);

}  // namespace cl::relay
