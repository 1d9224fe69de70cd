// Where the server keeps what outlives a request: the judge's observations (what a request from
// an exit looked like) and the verdicts of the proxies it tested. In memory for a single
// process without a state folder; in SQLite in the state folder (WAL, so several processes on
// one machine share it); in Redis when the servers span machines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cl::webserver {

// What the last speed-page request from an exit showed, and whether a form posted through it
// arrived intact.
struct Observation {
    bool judged = false;
    bool proxyHeaders = false;
    std::vector<std::string> carried;  // the addresses its headers carried
    bool post = false;
    std::int64_t at = 0;  // seconds since the epoch
    std::string exit;     // the address the request came from
};

enum class Anonymity { Unknown, Transparent, Anonymous, HighAnonymous };

// One tested proxy.
struct Verdict {
    std::string host;
    int port = 0;
    bool passed = false;  // it carried a GET
    Anonymity anonymity = Anonymity::Unknown;
    bool post = false;
    bool https = false;
    std::string reason;  // why it failed; "" when it passed
    // Kept by the store: when it was first seen, last passed (0: never) and its failures in a
    // row.
    std::int64_t firstSeen = 0;
    std::int64_t lastPassed = 0;
    int failures = 0;
};

class Store {
  public:
    virtual ~Store() = default;
    virtual void putObservation(const std::string& key, const Observation& o) = 0;
    virtual std::optional<Observation> observation(const std::string& key) = 0;
    // Merges a form's arrival into key's observation (made when missing).
    virtual void setPost(const std::string& key, bool intact) = 0;
    // Records a test at time now: a pass sets lastPassed, a failure counts one more.
    virtual void recordVerdict(const Verdict& v, std::int64_t now) = 0;
    // The proxies that passed at or after since.
    virtual std::vector<Verdict> passedSince(std::int64_t since) = 0;
    // Drops observations older than before (they grow with every exit that ever called).
    virtual void pruneObservations(std::int64_t before) = 0;
};

// In memory, bounded: past kMaxEntries observations the oldest half goes.
std::unique_ptr<Store> makeMemoryStore();
// store.sqlite in folder (made when missing); nullptr and why on failure.
std::unique_ptr<Store> makeSqliteStore(const std::string& folder, std::string& error);
// "redis://HOST:PORT"; nullptr and why when it cannot be reached.
std::unique_ptr<Store> makeRedisStore(const std::string& url, std::string& error);

}  // namespace cl::webserver
