// Who sent a request: the peer's address, unless the peer is a reverse proxy the server was
// told to trust (--trusted-proxy); then the address that proxy appended to X-Forwarded-For
// (or Forwarded "for="), skipping further trusted hops. Anyone else's forwarding headers are
// the client's own text: believing them would let a client forge its judge result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/webserver/Judge.h"

namespace cl::webserver {

struct ClientView {
    std::string address;
    // The request's headers less what the trusted proxies added, as the client sent them.
    HeaderList headers;
};

// trusted: addresses or "ADDRESS/BITS" IPv4 networks.
ClientView clientView(const std::string& peer, const HeaderList& headers,
                      const std::vector<std::string>& trusted);

bool isTrusted(std::string_view address, const std::vector<std::string>& trusted);

}  // namespace cl::webserver
