// The upstream proxy given to relay and protect: [SCHEME://][USER[:PASSWORD]@]HOST:PORT. A
// password on the command line shows in the process list, so it may also come from the
// environment (CLOAKLINE_PROXY_PASSWORD) or as one line on standard input (--password-stdin).
// The password is never printed: only formatProxyAddress without it is.
#pragma once

#include <optional>
#include <string>

#include "relay/ProxyAddress.h"

namespace cl::cli {

inline constexpr const char* kPasswordVariable = "CLOAKLINE_PROXY_PASSWORD";
inline constexpr const char* kPasswordStdin = "--password-stdin";

struct UpstreamArg {
    std::optional<relay::ProxyAddress> address;
    std::string error;  // why there is none, for a usage error
};

// The text as a proxy address; an older record ("1.2.3.4:8080->US") as the HTTP proxy it
// begins with. Then a user without a password in the text gets one from standard input
// (passwordStdin) or from the variable.
UpstreamArg upstreamArg(const std::string& text, bool passwordStdin);

// The text for a message: as given, or without what comes before its '@' (it may hold a
// password).
std::string shownAddress(const std::string& text);

}  // namespace cl::cli
