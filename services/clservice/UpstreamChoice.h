// How the automatic-mode service chooses its upstream proxy: candidates from the tested list
// and the server lists, all tested in parallel, ranked by speed with a preference for another
// exit address than the previous choice.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/StopToken.h"
#include "services/clservice/ProxyProbe.h"

namespace cl::clservice {

struct ChoiceOptions {
    int workers = 10;  // tests at once
    std::size_t maxCandidates = 40;
    // Once one candidate passed, the others have this long to finish; the rest is abandoned,
    // so a few dead proxies never hold the service back for their full time-outs.
    std::chrono::milliseconds grace{10000};
};

// The server lists are fetched again when older than this.
inline constexpr std::chrono::hours kListMaxAge{24};

// The tested list (MyProxies.txt) first, then the records of the server lists, those marked
// anonymous before the others; each address ("%s:%d") once, at most max.
std::vector<std::string> gatherCandidates(std::size_t max);

// Fetches the server list again, straight from the maker's server, when FullProxyDriverList.txt
// is missing or older than kListMaxAge; the same files as the Home page's refresh. True when
// the lists were rewritten.
bool refreshServerListsIfOld(const core::StopToken& stop);

// Tests every candidate (see ChoiceOptions); the results in candidate order (abandoned ones
// failed).
std::vector<ProbeResult> probeAll(const std::vector<std::string>& candidates,
                                  const std::string& realAddress, const core::StopToken& stop,
                                  const ChoiceOptions& options);

// The passed results, best first: an exit address other than avoidExit first, then the
// fastest, then the quickest to connect.
std::vector<ProbeResult> rank(std::vector<ProbeResult> results, const std::string& avoidExit);

}  // namespace cl::clservice
