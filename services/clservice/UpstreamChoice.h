// How the automatic-mode service chooses its upstream proxy: candidates from the tested list
// and the server lists, all tested at once, each result handed over as soon as its test ends
// (so the first proxy that passes can be served while the others are still under test),
// ranked by speed with a preference for another exit address than the previous choice. What
// a round learnt is kept in a file for the next start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/StopToken.h"
#include "services/clservice/ProxyProbe.h"

namespace cl::clservice {

struct ChoiceOptions {
    int workers = 40;  // tests at once: a dead proxy must not keep a live one waiting
    std::size_t maxCandidates = 40;
    // A proxy whose exit is the previous choice's is served only when no other one passed
    // this long after it (or when every test ended): a restart is asked for another address.
    std::chrono::milliseconds grace{10000};
};

// The server lists are fetched again when older than this.
inline constexpr std::chrono::hours kListMaxAge{24};
// Verdicts older than this are forgotten.
inline constexpr std::chrono::minutes kVerdictMaxAge{60};
// A proxy replaces the one in use for speed only when that one is slower than kFastEnough and
// the other this many times faster: moving changes the address web sites see mid-visit, and
// the speed of one small page is too rough a measure to chase small gains.
inline constexpr double kClearlyFaster = 2.0;
inline constexpr double kFastEnough = 64 * 1024;                   // bytes per second
inline constexpr const char* kVerdictFile = "clservice.verdicts";  // in run/

// What the last tests said of one proxy.
struct Verdict {
    std::time_t when = 0;
    bool passed = false;
    double bytesPerSec = 0;
};
using Verdicts = std::map<std::string, Verdict>;

// run/clservice.verdicts: "<unix time> <host:port> pass|fail <bytes per second>" per line.
std::string verdictPath();
// What is read of it: an hour's verdicts are a few thousand lines; the rest of a file grown
// past this (by anyone) is skipped, so that it never holds up the service's start.
inline constexpr std::size_t kVerdictFileMaxBytes = 1u << 20;
// The verdicts younger than kVerdictMaxAge at now; none when the file is missing or unreadable.
Verdicts loadVerdicts(std::time_t now);
bool saveVerdicts(const Verdicts& verdicts);
void noteVerdict(Verdicts& verdicts, const ProbeResult& result, std::time_t now);

// The tested list (MyProxies.txt) first, then the records of the server lists, those marked
// anonymous before the others; each address ("%s:%d") once. With verdicts: those that passed
// lately first (fastest first), then those not tested lately, then those that failed lately,
// so a restart does not spend its places on proxies it just saw fail. At most max.
std::vector<std::string> gatherCandidates(std::size_t max, const Verdicts& verdicts = {});

// Fetches the server list again, straight from the maker's server, when FullProxyDriverList.txt
// is missing or older than kListMaxAge; the same files as the Home page's refresh. True when
// the lists were rewritten; why (when given) says why a fetch failed.
bool refreshServerListsIfOld(const core::StopToken& stop, std::string* why = nullptr);

// Tests candidates on threads of its own, up to `workers` at once; next() hands over each
// result as its test ends. Its destructor stops the tests still running and joins them.
class ProbeRound {
  public:
    ProbeRound(std::vector<std::string> candidates, std::string realAddress,
               const core::StopToken& stop, int workers);
    ~ProbeRound();
    ProbeRound(const ProbeRound&) = delete;
    ProbeRound& operator=(const ProbeRound&) = delete;

    // The next ended test, waiting up to wait for one; nullopt when none ended in that time.
    std::optional<ProbeResult> next(std::chrono::milliseconds wait);
    // Every result was handed over.
    bool finished() const;
    std::size_t total() const { return candidates_.size(); }
    // A candidate still under test ("" when none).
    std::string trying() const;

  private:
    void work();

    const std::vector<std::string> candidates_;
    const std::string realAddress_;
    core::StopToken abandon_;
    core::StopToken::Hook linked_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ProbeResult> ended_;
    std::vector<bool> running_;
    std::size_t next_ = 0;
    std::size_t handedOut_ = 0;
    std::vector<std::thread> threads_;
};

// The passed results, best first: an exit address other than avoidExit first, then the
// fastest, then the quickest to connect.
std::vector<ProbeResult> rank(std::vector<ProbeResult> results, const std::string& avoidExit);

// True when candidate is worth moving the browsers to while inUse still works: it leaves
// from another address than avoidExit where inUse does not, or inUse is slower than
// kFastEnough and candidate kClearlyFaster.
bool clearlyBetter(const ProbeResult& candidate, const ProbeResult& inUse,
                   const std::string& avoidExit);

}  // namespace cl::clservice
