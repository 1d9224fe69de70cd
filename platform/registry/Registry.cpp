#include "platform/registry/Registry.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/base/Prefix.h"
#include "platform/base/SqlStmt.h"
#include "platform/base/Text.h"
#include "platform/registry/SharedCounter.h"

namespace cl::platform {
namespace {

// ---- names ---------------------------------------------------------------------------------

inline char lowerc(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Leading and trailing backslashes carry no meaning in a key path.
std::string_view stripSlashes(std::string_view p) {
    while (!p.empty() && p.front() == '\\')
        p.remove_prefix(1);
    while (!p.empty() && p.back() == '\\')
        p.remove_suffix(1);
    return p;
}

std::string parentOf(std::string_view lpath) {
    const auto pos = lpath.rfind('\\');
    return pos == std::string_view::npos ? std::string() : std::string(lpath.substr(0, pos));
}

// ---- cache ---------------------------------------------------------------------------------

struct CacheKeyView {
    int hive;
    std::string_view key;
    std::string_view name;
};

struct CacheKey {
    int hive;
    std::string key;
    std::string name;
};

struct CacheHash {
    using is_transparent = void;
    static std::size_t mix(int hive, std::string_view key, std::string_view name) {
        std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint64_t>(hive);
        for (char c : key)
            h = (h ^ static_cast<unsigned char>(lowerc(c))) * 1099511628211ull;
        h = (h ^ '\\') * 1099511628211ull;
        for (char c : name)
            h = (h ^ static_cast<unsigned char>(lowerc(c))) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
    std::size_t operator()(const CacheKey& k) const { return mix(k.hive, k.key, k.name); }
    std::size_t operator()(const CacheKeyView& k) const { return mix(k.hive, k.key, k.name); }
};

struct CacheEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a.hive == b.hive && iequals(a.key, b.key) && iequals(a.name, b.name);
    }
};

using Cache = std::unordered_map<CacheKey, std::optional<RegValue>, CacheHash, CacheEq>;

// ---- SQLite handles ------------------------------------------------------------------------

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

using Stmt = SqlStmt;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  hive INTEGER NOT NULL, lpath TEXT NOT NULL, path TEXT NOT NULL, parent TEXT NOT NULL,"
    "  security BLOB, PRIMARY KEY(hive, lpath)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS keys_parent ON keys(hive, parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  id INTEGER PRIMARY KEY, hive INTEGER NOT NULL, lkey TEXT NOT NULL, lname TEXT NOT NULL,"
    "  name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    "  UNIQUE(hive, lkey, lname));";

// ---- the process-wide store ----------------------------------------------------------------

// The prefix-wide change counter, in run/.
constexpr const char* kCounterFile = "registry.seq";

// How long an operation waits for a store that another connection has locked, and the
// longest pause between two tries.
constexpr std::chrono::seconds kBusyWait{30};
constexpr std::chrono::milliseconds kBusyPauseMax{50};

// One connection per process, used under mutex_ only on cache misses and writes; the hot
// path (an unchanged value) never takes the lock. SQLite never waits for a lock itself (its
// busy handler only notes the lock in busy_): withStore() waits with mutex_ released.
class Store {
  public:
    // Never destroyed: a detached thread may still read a value while the process exits.
    static Store& get() {
        static Store* s = new Store;
        return *s;
    }

    std::mutex mutex_;
    bool busy_ = false;  // under mutex_: the last operation met a lock held elsewhere

    // Opens (or reopens for a new prefix) under mutex_. Null when the store cannot be opened.
    sqlite3* db() {
        const std::uint64_t gen = Prefix::generation();
        if (db_ && gen == gen_) return db_.get();
        reopen(gen);
        return db_.get();
    }

    SharedCounter* counter() { return counterRaw_.load(std::memory_order_acquire); }
    Cache& processCache() { return cache_; }
    std::uint64_t& processCacheSeq() { return cacheSeq_; }

    // The counter of the current prefix, opened without the lock (called before any read).
    // Null when it cannot be used: nothing may then be cached.
    SharedCounter* currentCounter(std::uint64_t gen) {
        if (gen != counterGen_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            db();
        }
        SharedCounter* c = counterRaw_.load(std::memory_order_acquire);
        return c && c->valid() ? c : nullptr;
    }

    void close() {
        db_.reset();
        cache_.clear();
        gen_ = 0;
    }

  private:
    static int onBusy(void* self, int) {
        static_cast<Store*>(self)->busy_ = true;
        return 0;  // fail now; withStore() waits without the mutex
    }

    void reopen(std::uint64_t gen) {
        db_.reset();
        cache_.clear();
        cacheSeq_ = ~0ull;
        gen_ = gen;
        if (!Prefix::ensureCreated()) return;
        if (counterGen_.load(std::memory_order_relaxed) != gen) {
            auto counter = std::make_unique<SharedCounter>(kCounterFile);
            // Without it no process learns of another's writes: every read goes to the store.
            static std::atomic<bool> told{false};
            if (!counter->valid() && !told.exchange(true))
                std::fprintf(stderr,
                             "cloakline: %s; settings are read from the store at every use\n",
                             counter->why().c_str());
            // Counters of earlier prefixes stay mapped: a racing reader may still hold one.
            counterRaw_.store(counter.get(), std::memory_order_release);
            oldCounters_.push_back(std::move(counter));
            counterGen_.store(gen, std::memory_order_release);
        }

        sqlite3* raw = nullptr;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(Prefix::registryFile().c_str(), &raw, flags, nullptr) != SQLITE_OK) {
            if (raw) sqlite3_close_v2(raw);
            std::fprintf(stderr, "cloakline: cannot open %s\n", Prefix::registryFile().c_str());
            return;
        }
        DbPtr db(raw);
        sqlite3_busy_handler(raw, &Store::onBusy, this);
        // Switching to WAL needs a moment alone with the file; another process opening at the
        // same time makes it busy: the open is then tried again by withStore().
        if (sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
            return;
        sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (sqlite3_exec(raw, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            if (!busy_)
                std::fprintf(stderr, "cloakline: registry schema: %s\n", sqlite3_errmsg(raw));
            return;
        }
        db_ = std::move(db);
    }

    DbPtr db_;
    std::uint64_t gen_ = 0;
    std::atomic<SharedCounter*> counterRaw_{nullptr};
    std::atomic<std::uint64_t> counterGen_{0};
    std::vector<std::unique_ptr<SharedCounter>> oldCounters_;
    Cache cache_;
    std::uint64_t cacheSeq_ = ~0ull;
};

// Runs op(db) under the store's mutex (db is null when the store cannot be opened). While
// another connection holds a lock that op needs, op fails at once and is tried again after
// a pause with the mutex released, for up to kBusyWait: a writer waiting for another process
// never stalls this process's reads and writes of other threads meanwhile.
template <class Op>
auto withStore(Op&& op) {
    Store& st = Store::get();
    const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        {
            std::lock_guard lock(st.mutex_);
            st.busy_ = false;
            auto result = op(st.db());
            if (!st.busy_ || std::chrono::steady_clock::now() >= deadline) return result;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kBusyPauseMax);
    }
}

struct ThreadCache {
    std::uint64_t gen = 0;
    std::uint64_t seq = ~0ull;
    Cache map;
};
thread_local ThreadCache t_cache;

// A write transaction: BEGIN IMMEDIATE takes the write lock up front, so two writers queue on
// the busy handler instead of failing with "database is locked" on an upgrade.
class WriteTxn {
  public:
    explicit WriteTxn(sqlite3* db) : db_(db) {
        ok_ = db_ && sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteTxn() {
        if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool ok() const { return ok_; }
    bool commit() {
        if (!ok_) return false;
        done_ = true;
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        if (SharedCounter* c = Store::get().counter()) c->bump();
        return true;
    }

  private:
    sqlite3* db_;
    bool ok_ = false;
    bool done_ = false;
};

bool keyExistsLocked(sqlite3* db, int hive, const std::string& lpath) {
    if (lpath.empty()) return true;
    Stmt s(db, "SELECT 1 FROM keys WHERE hive=?1 AND lpath=?2");
    return s.ok() && s.bind(1, hive).bind(2, lpath).step() == SQLITE_ROW;
}

// Creates the key and its ancestors inside an open transaction.
bool createKeyLocked(sqlite3* db, int hive, std::string_view path) {
    if (path.empty()) return true;
    std::size_t pos = 0;
    for (;;) {
        pos = path.find('\\', pos);
        const std::string_view prefix = path.substr(0, pos);
        const std::string lpath = toLower(prefix);
        Stmt s(db,
               "INSERT INTO keys(hive, lpath, path, parent) VALUES(?1, ?2, ?3, ?4) "
               "ON CONFLICT DO NOTHING");
        if (!s.ok() ||
            s.bind(1, hive).bind(2, lpath).bind(3, prefix).bind(4, parentOf(lpath)).step() !=
                SQLITE_DONE)
            return false;
        if (pos == std::string_view::npos) return true;
        ++pos;
    }
}

std::optional<RegValue> selectValue(sqlite3* db, int hive, std::string_view key,
                                    std::string_view name) {
    Stmt s(db, "SELECT type, data FROM vals WHERE hive=?1 AND lkey=?2 AND lname=?3");
    if (!s.ok()) return std::nullopt;
    if (s.bind(1, hive).bind(2, toLower(key)).bind(3, toLower(name)).step() != SQLITE_ROW)
        return std::nullopt;
    RegValue v;
    v.type = static_cast<std::uint32_t>(s.integer(0));
    v.data = s.text(1);
    return v;
}

// Lower bound and upper bound (exclusive) of the lpaths strictly below lpath: '\' is 0x5C
// and ']' is 0x5D, so every "lpath\..." sorts between "lpath\" and "lpath]".
std::pair<std::string, std::string> subtreeRange(const std::string& lpath) {
    return {lpath + "\\", lpath + "]"};
}

}  // namespace

// ---- public interface ----------------------------------------------------------------------

bool Registry::keyExists(Hive hive, std::string_view keyPath) {
    return withStore([&](sqlite3* db) -> bool {
        if (!db) return false;
        return keyExistsLocked(db, static_cast<int>(hive), toLower(stripSlashes(keyPath)));
    });
}

bool Registry::createKey(Hive hive, std::string_view keyPath) {
    const std::string_view path = stripSlashes(keyPath);
    return withStore([&](sqlite3* db) -> bool {
        if (!db) return false;
        if (keyExistsLocked(db, static_cast<int>(hive), toLower(path))) return true;
        WriteTxn txn(db);
        return txn.ok() && createKeyLocked(db, static_cast<int>(hive), path) && txn.commit();
    });
}

std::optional<RegValue> Registry::queryValue(Hive hive, std::string_view keyPath,
                                             std::string_view name) {
    const std::string_view key = stripSlashes(keyPath);
    const int h = static_cast<int>(hive);
    Store& st = Store::get();
    const std::uint64_t gen = Prefix::generation();
    const SharedCounter* counter = st.currentCounter(gen);
    if (!counter) return queryValueUncached(hive, keyPath, name);
    // Taken before any SQL, so a write that lands during the query invalidates the result.
    const std::uint64_t seq = counter->load();

    ThreadCache& tc = t_cache;
    if (tc.gen != gen || tc.seq != seq) {
        tc.map.clear();
        tc.gen = gen;
        tc.seq = seq;
    } else if (auto it = tc.map.find(CacheKeyView{h, key, name}); it != tc.map.end()) {
        return it->second;
    }

    bool found = true;  // false: the store could not be read, nothing to cache
    const std::optional<RegValue> v = withStore([&](sqlite3* db) -> std::optional<RegValue> {
        Cache& pc = st.processCache();
        if (st.processCacheSeq() != seq) {
            pc.clear();
            st.processCacheSeq() = seq;
        }
        if (auto it = pc.find(CacheKeyView{h, key, name}); it != pc.end()) return it->second;
        found = db != nullptr;
        if (!db) return std::nullopt;
        std::optional<RegValue> value = selectValue(db, h, key, name);
        found = !st.busy_;
        if (found) pc.emplace(CacheKey{h, std::string(key), std::string(name)}, value);
        return value;
    });
    if (!found) return v;
    tc.map.emplace(CacheKey{h, std::string(key), std::string(name)}, v);
    return v;
}

std::optional<RegValue> Registry::queryValueUncached(Hive hive, std::string_view keyPath,
                                                     std::string_view name) {
    return withStore([&](sqlite3* db) -> std::optional<RegValue> {
        if (!db) return std::nullopt;
        return selectValue(db, static_cast<int>(hive), stripSlashes(keyPath), name);
    });
}

bool Registry::setValue(Hive hive, std::string_view keyPath, std::string_view name,
                        std::uint32_t type, std::string_view data) {
    const std::string_view key = stripSlashes(keyPath);
    const int h = static_cast<int>(hive);
    return withStore([&](sqlite3* db) -> bool {
        if (!db) return false;
        WriteTxn txn(db);
        if (!txn.ok() || !createKeyLocked(db, h, key)) return false;
        Stmt s(
            db,
            "INSERT INTO vals(hive, lkey, lname, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
            "ON CONFLICT(hive, lkey, lname) DO UPDATE SET type=excluded.type, data=excluded.data");
        if (!s.ok()) return false;
        s.bind(1, h).bind(2, toLower(key)).bind(3, toLower(name)).bind(4, name);
        s.bind(5, static_cast<int>(type)).bindBlob(6, data);
        if (s.step() != SQLITE_DONE) return false;
        return txn.commit();
    });
}

bool Registry::deleteValue(Hive hive, std::string_view keyPath, std::string_view name) {
    const std::string lkey = toLower(stripSlashes(keyPath));
    return withStore([&](sqlite3* db) -> bool {
        if (!db) return false;
        WriteTxn txn(db);
        if (!txn.ok()) return false;
        Stmt s(db, "DELETE FROM vals WHERE hive=?1 AND lkey=?2 AND lname=?3");
        if (!s.ok() ||
            s.bind(1, static_cast<int>(hive)).bind(2, lkey).bind(3, toLower(name)).step() !=
                SQLITE_DONE)
            return false;
        if (sqlite3_changes(db) == 0) return false;
        return txn.commit();
    });
}

bool Registry::deleteTree(Hive hive, std::string_view keyPath, const DeleteCheck& check) {
    const std::string lpath = toLower(stripSlashes(keyPath));
    if (lpath.empty()) return false;
    const int h = static_cast<int>(hive);
    // Plain names: clang before 16 cannot capture structured bindings in a lambda.
    const auto range = subtreeRange(lpath);
    const auto& lo = range.first;
    const auto& hi = range.second;
    return withStore([&](sqlite3* db) -> bool {
        if (!db) return false;
        WriteTxn txn(db);
        if (!txn.ok() || !keyExistsLocked(db, h, lpath)) return false;
        if (check) {
            Stmt s(db,
                   "SELECT path, security FROM keys WHERE hive=?1 AND security IS NOT NULL AND "
                   "(lpath=?2 OR (lpath>=?3 AND lpath<?4))");
            if (!s.ok()) return false;
            s.bind(1, h).bind(2, lpath).bind(3, lo).bind(4, hi);
            while (s.step() == SQLITE_ROW)
                if (!check(s.text(0), s.text(1))) return false;
        }
        Stmt dk(db, "DELETE FROM keys WHERE hive=?1 AND (lpath=?2 OR (lpath>=?3 AND lpath<?4))");
        Stmt dv(db, "DELETE FROM vals WHERE hive=?1 AND (lkey=?2 OR (lkey>=?3 AND lkey<?4))");
        if (!dk.ok() || !dv.ok()) return false;
        if (dk.bind(1, h).bind(2, lpath).bind(3, lo).bind(4, hi).step() != SQLITE_DONE)
            return false;
        if (dv.bind(1, h).bind(2, lpath).bind(3, lo).bind(4, hi).step() != SQLITE_DONE)
            return false;
        return txn.commit();
    });
}

std::vector<std::string> Registry::enumKeys(Hive hive, std::string_view keyPath) {
    const std::string lpath = toLower(stripSlashes(keyPath));
    return withStore([&](sqlite3* db) -> std::vector<std::string> {
        std::vector<std::string> out;
        if (!db) return out;
        Stmt s(db, "SELECT path FROM keys WHERE hive=?1 AND parent=?2");
        if (!s.ok()) return out;
        s.bind(1, static_cast<int>(hive)).bind(2, lpath);
        while (s.step() == SQLITE_ROW) {
            const std::string p = s.text(0);
            const auto pos = p.rfind('\\');
            out.push_back(pos == std::string::npos ? p : p.substr(pos + 1));
        }
        std::sort(out.begin(), out.end(),
                  [](const std::string& a, const std::string& b) { return icompare(a, b) < 0; });
        return out;
    });
}

std::vector<std::pair<std::string, RegValue>> Registry::enumValues(Hive hive,
                                                                   std::string_view keyPath) {
    return withStore([&](sqlite3* db) -> std::vector<std::pair<std::string, RegValue>> {
        std::vector<std::pair<std::string, RegValue>> out;
        if (!db) return out;
        Stmt s(db, "SELECT name, type, data FROM vals WHERE hive=?1 AND lkey=?2 ORDER BY id");
        if (!s.ok()) return out;
        s.bind(1, static_cast<int>(hive)).bind(2, toLower(stripSlashes(keyPath)));
        while (s.step() == SQLITE_ROW)
            out.emplace_back(s.text(0),
                             RegValue{static_cast<std::uint32_t>(s.integer(1)), s.text(2)});
        return out;
    });
}

std::optional<std::string> Registry::displayPath(Hive hive, std::string_view keyPath) {
    const std::string_view path = stripSlashes(keyPath);
    if (path.empty()) return std::string();
    return withStore([&](sqlite3* db) -> std::optional<std::string> {
        if (!db) return std::nullopt;
        Stmt s(db, "SELECT path FROM keys WHERE hive=?1 AND lpath=?2");
        if (!s.ok() ||
            s.bind(1, static_cast<int>(hive)).bind(2, toLower(path)).step() != SQLITE_ROW)
            return std::nullopt;
        return s.text(0);
    });
}

std::optional<std::string> Registry::keySecurity(Hive hive, std::string_view keyPath) {
    const std::string lpath = toLower(stripSlashes(keyPath));
    return withStore([&](sqlite3* db) -> std::optional<std::string> {
        if (!db) return std::nullopt;
        if (lpath.empty()) return std::string();
        Stmt s(db, "SELECT security FROM keys WHERE hive=?1 AND lpath=?2");
        if (!s.ok() || s.bind(1, static_cast<int>(hive)).bind(2, lpath).step() != SQLITE_ROW)
            return std::nullopt;
        return s.text(0);
    });
}

bool Registry::setKeySecurity(Hive hive, std::string_view keyPath, std::string_view security) {
    const std::string lpath = toLower(stripSlashes(keyPath));
    if (lpath.empty()) return false;
    return withStore([&](sqlite3* db) -> bool {
        if (!db) return false;
        WriteTxn txn(db);
        if (!txn.ok()) return false;
        Stmt s(db, "UPDATE keys SET security=?3 WHERE hive=?1 AND lpath=?2");
        if (!s.ok()) return false;
        s.bind(1, static_cast<int>(hive)).bind(2, lpath).bindBlob(3, security);
        if (s.step() != SQLITE_DONE || sqlite3_changes(db) == 0) return false;
        return txn.commit();
    });
}

std::uint64_t Registry::changeCounter() {
    if (const SharedCounter* c = Store::get().currentCounter(Prefix::generation()))
        return c->load();
    // No counter: every call sees a change.
    static std::atomic<std::uint64_t> unknown{1ull << 63};
    return unknown.fetch_add(1, std::memory_order_relaxed);
}

void Registry::closeForTests() {
    Store& st = Store::get();
    std::lock_guard lock(st.mutex_);
    st.close();
    t_cache = ThreadCache{};
}

}  // namespace cl::platform
