#include "services/webserver/Store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/base/SqlStmt.h"
#include "platform/base/Text.h"

namespace cl::webserver {
namespace {

using platform::SqlStmt;

std::string joinAddresses(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& a : list)
        out += (out.empty() ? "" : " ") + a;
    return out;
}

std::vector<std::string> splitAddresses(const std::string& text) {
    std::vector<std::string> out;
    for (auto& a : platform::split(text, ' '))
        if (!a.empty()) out.push_back(std::move(a));
    return out;
}

class MemoryStore final : public Store {
  public:
    static constexpr std::size_t kMaxEntries = 65536;

    void putObservation(const std::string& key, const Observation& o) override {
        std::lock_guard lock(mutex_);
        makeRoom(key);
        observations_[key] = o;
    }
    std::optional<Observation> observation(const std::string& key) override {
        std::lock_guard lock(mutex_);
        const auto it = observations_.find(key);
        if (it == observations_.end()) return std::nullopt;
        return it->second;
    }
    // A missing key is created with default fields, so its at is 0 and any prune with a positive
    // cutoff removes it.
    void setPost(const std::string& key, bool intact) override {
        std::lock_guard lock(mutex_);
        makeRoom(key);
        observations_[key].post = intact;
    }
    void recordVerdict(const Verdict& v, std::int64_t now) override {
        std::lock_guard lock(mutex_);
        // Verdicts are keyed "host:port", so one host on two ports gives two entries.
        const std::string key = v.host + ":" + std::to_string(v.port);
        const auto old = verdicts_.find(key);
        Verdict n = v;
        n.firstSeen = old == verdicts_.end() ? now : old->second.firstSeen;
        n.lastPassed = v.passed ? now : (old == verdicts_.end() ? 0 : old->second.lastPassed);
        // For example, fail, fail, pass gives failures 1, 2, 0, while firstSeen stays at the time
        // of the first test.
        n.failures = v.passed ? 0 : (old == verdicts_.end() ? 0 : old->second.failures) + 1;
        if (!v.passed && old != verdicts_.end()) {
            // A failure keeps what the last pass learnt; the list drops it once it is too old.
            n.anonymity = old->second.anonymity;
            n.post = old->second.post;
            n.https = old->second.https;
        }
        verdicts_[key] = n;
    }
    std::vector<Verdict> passedSince(std::int64_t since) override {
        std::lock_guard lock(mutex_);
        std::vector<Verdict> out;
        for (const auto& [k, v] : verdicts_)
            if (v.lastPassed > 0 && v.lastPassed >= since) out.push_back(v);
        return out;
    }
    void pruneObservations(std::int64_t before) override {
        std::lock_guard lock(mutex_);
        std::erase_if(observations_, [&](const auto& kv) { return kv.second.at < before; });
    }

  private:
    // Past the cap the oldest half goes, not everything: what was seen a moment ago stays.
    void makeRoom(const std::string& key) {
        // Eviction runs only at the cap and only for a new key; overwriting an existing key never
        // evicts. nth_element puts the middle timestamp at index size/2, and every observation at
        // or before it is erased, so at least half go, and more when several share that time.
        if (observations_.size() < kMaxEntries || observations_.count(key)) return;
        std::vector<std::int64_t> times;
        for (const auto& [k, o] : observations_)
            times.push_back(o.at);
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        const std::int64_t median = times[times.size() / 2];
        std::erase_if(observations_, [&](const auto& kv) { return kv.second.at <= median; });
    }

    std::mutex mutex_;
    std::map<std::string, Observation> observations_;
    std::map<std::string, Verdict> verdicts_;
};

// How long a statement waits on a lock held by another connection before failing with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS observations (key TEXT PRIMARY KEY, judged INTEGER NOT NULL,"
    " proxy_headers INTEGER NOT NULL, carried TEXT NOT NULL, post INTEGER NOT NULL,"
    " at INTEGER NOT NULL, exit TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS observations_at ON observations(at);"
    "CREATE TABLE IF NOT EXISTS verdicts (host TEXT NOT NULL, port INTEGER NOT NULL,"
    " first_seen INTEGER NOT NULL, last_tested INTEGER NOT NULL, last_passed INTEGER NOT NULL,"
    " failures INTEGER NOT NULL, anonymity INTEGER NOT NULL, post INTEGER NOT NULL,"
    " https INTEGER NOT NULL, reason TEXT NOT NULL, PRIMARY KEY (host, port));"
    "CREATE INDEX IF NOT EXISTS verdicts_passed ON verdicts(last_passed);";

class SqliteStore final : public Store {
  public:
    // Takes ownership of db; the destructor closes it.
    explicit SqliteStore(sqlite3* db) : db_(db) {}
    ~SqliteStore() override { sqlite3_close(db_); }

    void putObservation(const std::string& key, const Observation& o) override {
        std::lock_guard lock(mutex_);
        // INSERT OR REPLACE rewrites the whole row, so this also overwrites any post flag that
        // setPost stored earlier.
        SqlStmt s(db_,
                  "INSERT OR REPLACE INTO observations (key, judged, proxy_headers, carried, post,"
                  " at, exit) VALUES (?, ?, ?, ?, ?, ?, ?)");
        s.bind(1, key).bind(2, o.judged).bind(3, o.proxyHeaders).bind(4, joinAddresses(o.carried));
        s.bind(5, o.post).bind(6, o.at).bind(7, o.exit).step();
    }
    std::optional<Observation> observation(const std::string& key) override {
        std::lock_guard lock(mutex_);
        SqlStmt s(db_,
                  "SELECT judged, proxy_headers, carried, post, at, exit FROM observations"
                  " WHERE key = ?");
        s.bind(1, key);
        if (s.step() != SQLITE_ROW) return std::nullopt;
        Observation o;
        o.judged = s.integer(0) != 0;
        o.proxyHeaders = s.integer(1) != 0;
        o.carried = splitAddresses(s.text(2));
        o.post = s.integer(3) != 0;
        o.at = s.integer(4);
        o.exit = s.text(5);
        return o;
    }
    void setPost(const std::string& key, bool intact) override {
        std::lock_guard lock(mutex_);
        // Unlike MemoryStore, a row created here gets the current time as at, not 0; on conflict
        // only post changes.
        SqlStmt s(db_,
                  "INSERT INTO observations (key, judged, proxy_headers, carried, post, at)"
                  " VALUES (?, 0, 0, '', ?, strftime('%s','now'))"
                  " ON CONFLICT(key) DO UPDATE SET post = excluded.post");
        s.bind(1, key).bind(2, intact).step();
    }
    void recordVerdict(const Verdict& v, std::int64_t now) override {
        std::lock_guard lock(mutex_);
        // A failure keeps what the last pass learnt; the list drops it once it is too old.
        SqlStmt s(db_,
                  "INSERT INTO verdicts (host, port, first_seen, last_tested, last_passed,"
                  " failures, anonymity, post, https, reason)"
                  " VALUES (?1, ?2, ?3, ?3, CASE WHEN ?4 THEN ?3 ELSE 0 END,"
                  " CASE WHEN ?4 THEN 0 ELSE 1 END, ?5, ?6, ?7, ?8)"
                  " ON CONFLICT(host, port) DO UPDATE SET last_tested = ?3,"
                  " last_passed = CASE WHEN ?4 THEN ?3 ELSE last_passed END,"
                  " failures = CASE WHEN ?4 THEN 0 ELSE failures + 1 END,"
                  " anonymity = CASE WHEN ?4 THEN ?5 ELSE anonymity END,"
                  " post = CASE WHEN ?4 THEN ?6 ELSE post END,"
                  " https = CASE WHEN ?4 THEN ?7 ELSE https END, reason = ?8");
        // ?3 (now) fills first_seen and last_tested on insert. On conflict first_seen is left
        // alone and reason is always overwritten, even on a pass.
        s.bind(1, v.host).bind(2, v.port).bind(3, now).bind(4, v.passed);
        s.bind(5, static_cast<int>(v.anonymity)).bind(6, v.post).bind(7, v.https);
        s.bind(8, v.reason).step();
    }
    std::vector<Verdict> passedSince(std::int64_t since) override {
        std::lock_guard lock(mutex_);
        SqlStmt s(db_,
                  "SELECT host, port, first_seen, last_passed, failures, anonymity, post, https"
                  " FROM verdicts WHERE last_passed > 0 AND last_passed >= ?");
        s.bind(1, since);
        std::vector<Verdict> out;
        while (s.step() == SQLITE_ROW) {
            Verdict v;
            v.host = s.text(0);
            v.port = static_cast<int>(s.integer(1));
            // The WHERE clause selects only rows that passed at least once, so passed is set true;
            // last_tested and reason are not read back.
            v.passed = true;
            v.firstSeen = s.integer(2);
            v.lastPassed = s.integer(3);
            v.failures = static_cast<int>(s.integer(4));
            const auto a = s.integer(5);
            // A stored anonymity outside the enum's four values reads back as Unknown.
            v.anonymity = a >= 0 && a <= 3 ? static_cast<Anonymity>(a) : Anonymity::Unknown;
            v.post = s.integer(6) != 0;
            v.https = s.integer(7) != 0;
            out.push_back(std::move(v));
        }
        return out;
    }
    void pruneObservations(std::int64_t before) override {
        std::lock_guard lock(mutex_);
        SqlStmt(db_, "DELETE FROM observations WHERE at < ?").bind(1, before).step();
    }

  private:
    std::mutex mutex_;
    sqlite3* db_;
};

}  // namespace

std::unique_ptr<Store> makeMemoryStore() {
    return std::make_unique<MemoryStore>();
}

// The mkdir result is ignored, so an existing folder is fine and any other failure surfaces when
// the file is opened.
std::unique_ptr<Store> makeSqliteStore(const std::string& folder, std::string& error) {
    ::mkdir(folder.c_str(), 0755);
    const std::string file = folder + "/store.sqlite";
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's per-connection lock; SqliteStore's own mutex serialises access
    // instead.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = file + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here; closing
        // a null handle does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    char* message = nullptr;
    // WAL: readers in other processes never wait for a writer. NORMAL: a commit is not synced
    // (every judge request writes); a power cut loses the last moments, never the database.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                     &message) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        error = file + ": " + (message ? message : "cannot set up the tables");
        // message is allocated by sqlite3_exec and freed with sqlite3_free. The schema's IF NOT
        // EXISTS clauses let an existing file be reopened unchanged.
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<SqliteStore>(db);
}

}  // namespace cl::webserver
