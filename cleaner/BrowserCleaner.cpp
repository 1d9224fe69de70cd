#include "cleaner/BrowserCleaner.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cleaner/CleanReport.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/SqlStmt.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"

namespace cl::cleaner {

namespace {

using platform::SqlStmt;

// One statement of a database edit: DELETE FROM table WHERE where, or, with set, UPDATE table
// SET set WHERE where. A dry run counts the same rows with SELECT count(*) ... WHERE where.
struct Step {
    const char* table;
    const char* where = "1";
    const char* set = nullptr;
    bool counted = false;   // its rows are the ones the report counts
    bool optional = false;  // a table some versions of the browser lack
};

struct Table {
    const char* name;
    std::vector<const char*> columns;
};

// One database of a profile and what a task does in it.
struct Store {
    std::vector<const char*> files;  // relative to the profile; the first one present is used
    bool optionalFile = false;       // absent: nothing to clean there, nothing to report
    std::vector<Table> required;     // the schema the edit relies on
    std::vector<Step> steps;
};

struct TaskPlan {
    const char* unit = nullptr;  // what the count counts; nullptr: nothing to do
    std::vector<Store> stores;
};

constexpr int kCacheTask = 2;
constexpr int kPasswordTask = 5;
constexpr const char* kCacheUnit = "cache";

// ---- the plans, per browser family and task ----

const TaskPlan& chromiumPlan(int task) {
    static const TaskPlan plans[kTaskCount] = {
        {"history entries",
         {{{"History"},
           false,
           {{"urls", {"id", "url"}}, {"visits", {"id", "url"}}},
           {{"urls", "1", nullptr, true},
            {"visits"},
            {"visit_source", "1", nullptr, false, true},
            {"keyword_search_terms", "1", nullptr, false, true},
            {"segment_usage", "1", nullptr, false, true},
            {"segments", "1", nullptr, false, true},
            {"visited_links", "1", nullptr, false, true},
            {"content_annotations", "1", nullptr, false, true},
            {"context_annotations", "1", nullptr, false, true},
            {"clusters_and_visits", "1", nullptr, false, true},
            {"cluster_keywords", "1", nullptr, false, true},
            {"cluster_visit_duplicates", "1", nullptr, false, true},
            {"clusters", "1", nullptr, false, true}}}}},
        {"typed addresses",
         {{{"History"},
           false,
           {{"urls", {"id", "typed_count"}}},
           {{"urls", "typed_count <> 0", "typed_count = 0", true},
            {"keyword_search_terms", "1", nullptr, false, true}}}}},
        {},  // the caches
        {"cookies",
         {{{"Network/Cookies", "Cookies"},
           false,
           {{"cookies", {"host_key", "name"}}},
           {{"cookies", "1", nullptr, true}}}}},
        {"form entries",
         {{{"Web Data"},
           false,
           {{"autofill", {"name", "value"}}},
           {{"autofill", "1", nullptr, true}}}}},
        // Passwords saved from web forms (scheme 0); HTTP authentication and the sites the
        // user told never to save stay.
        {"saved passwords",
         {{{"Login Data"},
           false,
           {{"logins", {"id", "origin_url", "scheme", "blacklisted_by_user"}}},
           {{"logins", "scheme = 0 AND blacklisted_by_user = 0", nullptr, true},
            {"insecure_credentials", "parent_id NOT IN (SELECT id FROM logins)", nullptr, false,
             true},
            {"password_notes", "parent_id NOT IN (SELECT id FROM logins)", nullptr, false, true}}},
          {{"Login Data For Account"},
           true,
           {{"logins", {"id", "origin_url", "scheme", "blacklisted_by_user"}}},
           {{"logins", "scheme = 0 AND blacklisted_by_user = 0", nullptr, true},
            {"insecure_credentials", "parent_id NOT IN (SELECT id FROM logins)", nullptr, false,
             true},
            {"password_notes", "parent_id NOT IN (SELECT id FROM logins)", nullptr, false,
             true}}}}},
    };
    return plans[task];
}

// Pages that a bookmark or a keyword holds (foreign_count) stay, without their visits.
constexpr const char* kFirefoxUnheldPlace =
    "foreign_count = 0 AND id NOT IN (SELECT fk FROM moz_bookmarks WHERE fk IS NOT NULL)";
constexpr const char* kFirefoxOrphan = "place_id NOT IN (SELECT id FROM moz_places)";

const TaskPlan& firefoxPlan(int task) {
    static const TaskPlan plans[kTaskCount] = {
        {"history entries",
         {{{"places.sqlite"},
           false,
           {{"moz_places", {"id", "url", "foreign_count", "visit_count", "last_visit_date"}},
            {"moz_historyvisits", {"id", "place_id"}},
            {"moz_bookmarks", {"id", "fk"}}},
           {{"moz_places", kFirefoxUnheldPlace, nullptr, true},
            {"moz_historyvisits"},
            {"moz_places", "visit_count <> 0 OR last_visit_date IS NOT NULL",
             "visit_count = 0, last_visit_date = NULL"},
            {"moz_inputhistory", kFirefoxOrphan, nullptr, false, true},
            {"moz_annos", kFirefoxOrphan, nullptr, false, true},
            {"moz_places_extra", kFirefoxOrphan, nullptr, false, true},
            {"moz_historyvisits_extra", "1", nullptr, false, true},
            {"moz_places_metadata", "1", nullptr, false, true},
            {"moz_places_metadata_search_queries", "1", nullptr, false, true},
            {"moz_origins",
             "id NOT IN (SELECT origin_id FROM moz_places WHERE origin_id IS NOT NULL)", nullptr,
             false, true}}}}},
        {"typed addresses",
         {{{"places.sqlite"},
           false,
           {{"moz_places", {"id", "typed"}}},
           {{"moz_places", "typed <> 0", "typed = 0", true},
            {"moz_inputhistory", "1", nullptr, true, true}}}}},
        {},  // the cache
        {"cookies",
         {{{"cookies.sqlite"},
           false,
           {{"moz_cookies", {"host", "name"}}},
           {{"moz_cookies", "1", nullptr, true}}}}},
        {"form entries",
         {{{"formhistory.sqlite"},
           false,
           {{"moz_formhistory", {"fieldname", "value"}}},
           {{"moz_formhistory", "1", nullptr, true},
            {"moz_history_to_sources", "1", nullptr, false, true}}}}},
        {"saved passwords", {}},  // logins.json, below
    };
    return plans[task];
}

const TaskPlan& epiphanyPlan(int task) {
    // GNOME Web keeps saved passwords in the desktop's keyring and no form history.
    static const TaskPlan plans[kTaskCount] = {
        {"history entries",
         {{{"ephy-history.db"},
           false,
           {{"urls", {"id", "url"}}, {"visits", {"id", "url"}}, {"hosts", {"id", "url"}}},
           {{"urls", "1", nullptr, true}, {"visits"}, {"hosts"}}}}},
        {"typed addresses",
         {{{"ephy-history.db"},
           false,
           {{"urls", {"id", "typed_count"}}},
           {{"urls", "typed_count <> 0", "typed_count = 0", true}}}}},
        {},
        {"cookies",
         {{{"cookies.sqlite"},
           false,
           {{"moz_cookies", {"host", "name"}}},
           {{"moz_cookies", "1", nullptr, true}}}}},
        {},
        {},
    };
    return plans[task];
}

const TaskPlan& planOf(BrowserFamily family, int task) {
    switch (family) {
        case BrowserFamily::Chromium:
            return chromiumPlan(task);
        case BrowserFamily::Firefox:
            return firefoxPlan(task);
        case BrowserFamily::Epiphany:
            break;
    }
    return epiphanyPlan(task);
}

// ---- one database ----

// Why a store was left, as a report text; empty when it was done.
struct StoreResult {
    std::string skip;
    std::uint64_t count = 0;
    std::uint64_t files = 0;  // the caches: the files removed
    bool missing = false;     // the skip is for a store that is not there
};

// Why part of a profile was left, and whether traces stay behind there.
struct Skip {
    std::string text;
    bool left = true;
};

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;

bool busy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string reason(const char* text, const std::string& file) {
    return platform::format(text, file.c_str());
}

// An error of SQLite as the report names it.
std::string failure(int rc, sqlite3* db, const std::string& file) {
    if (busy(rc)) return reason(kSkipLocked, file);
    if ((rc & 0xff) == SQLITE_NOTADB) return reason(kSkipUnknownSchema, file);
    return platform::format(kSkipFailed, file.c_str(),
                            db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

bool tableExists(sqlite3* db, const char* table, int& rc) {
    SqlStmt s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!s.ok()) {
        rc = sqlite3_errcode(db);
        return false;
    }
    s.bind(1, std::string_view(table));
    rc = s.step();
    const bool found = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    return found;
}

// SQLITE_OK when every table and column is there; SQLITE_SCHEMA when one is missing.
int checkSchema(sqlite3* db, const std::vector<Table>& tables) {
    for (const auto& t : tables) {
        SqlStmt s(db, "SELECT name FROM pragma_table_info(?1)");
        if (!s.ok()) return sqlite3_errcode(db);
        s.bind(1, std::string_view(t.name));
        std::vector<std::string> have;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            have.push_back(s.text(0));
        if (rc != SQLITE_DONE) return rc;
        for (const char* c : t.columns) {
            bool found = false;
            for (const auto& h : have)
                found = found || platform::iequals(h, c);
            if (!found) return SQLITE_SCHEMA;
        }
    }
    return SQLITE_OK;
}

// True for a database in write-ahead-log mode whose log file is absent.
bool walWithoutLog(const std::string& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    unsigned char header[20] = {};
    if (!fd || ::pread(fd.get(), header, sizeof header, 0) != sizeof header) return false;
    struct stat st {};
    return header[18] == 2 && header[19] == 2 && ::lstat((path + "-wal").c_str(), &st) != 0;
}

// The files SQLite may open beside a database: its rollback journal, write-ahead log and the
// log's shared-memory index.
constexpr const char* kSqliteSideFiles[] = {"-journal", "-wal", "-shm"};

// A path as the file: URI of SQLite takes it.
std::string uriPath(const std::string& path) {
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += platform::format("%%%02X", c);
    }
    return out;
}

StoreResult runStore(const std::string& profileDir, const Store& store, bool dryRun) {
    StoreResult r;
    std::string file = store.files.back();  // the name a missing one is reported by
    bool present = false;
    struct stat st {};
    for (const char* f : store.files) {
        if (::lstat((profileDir + "/" + f).c_str(), &st) == 0) {
            file = f;
            present = true;
            break;
        }
    }
    if (!present) {
        if (!store.optionalFile) r.skip = reason(kSkipMissing, file);
        r.missing = true;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.skip = reason(kSkipNotPlain, file);
        return r;
    }
    const std::string path = profileDir + "/" + file;
    // SQLite opens these beside the database as it finds them (a hot journal is opened for
    // reading): a FIFO there would block the clean for good, so each is checked like the
    // database itself before SQLite sees any of them.
    for (const char* side : kSqliteSideFiles) {
        if (::lstat((path + side).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            r.skip = reason(kSkipNotPlain, file + side);
            return r;
        }
    }
    sqlite3* raw = nullptr;
    int flags = (dryRun ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW |
                SQLITE_OPEN_PRIVATECACHE;
    std::string name = path;
    // A dry run leaves no trace either: reading a closed write-ahead-log database would make
    // its -wal and -shm files. With no -wal file no one has it open, so it is read as is.
    if (dryRun && walWithoutLog(path)) {
        name = "file:" + uriPath(path) + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        r.skip = failure(rc, db.get(), file);
        return r;
    }
    // A browser that has just closed may still be finishing a write: wait a moment for it.
    sqlite3_busy_timeout(db.get(), 250);
    // What is deleted is overwritten in the file too, not left in free pages.
    if (!dryRun) sqlite3_exec(db.get(), "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);

    rc = sqlite3_exec(db.get(), dryRun ? "BEGIN" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        r.skip = failure(rc, db.get(), file);
        return r;
    }
    const auto fail = [&](int code) {
        r.skip = code == SQLITE_SCHEMA ? reason(kSkipUnknownSchema, file)
                                       : failure(code, db.get(), file);
        r.count = 0;
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return r;
    };
    if ((rc = checkSchema(db.get(), store.required)) != SQLITE_OK) return fail(rc);

    for (const Step& step : store.steps) {
        if (step.optional) {
            const bool there = tableExists(db.get(), step.table, rc);
            if (rc != SQLITE_OK) return fail(rc);
            if (!there) continue;
        }
        std::string sql;
        if (dryRun) {
            if (!step.counted) continue;
            sql = platform::format("SELECT count(*) FROM \"%s\" WHERE %s", step.table, step.where);
        } else if (step.set) {
            sql =
                platform::format("UPDATE \"%s\" SET %s WHERE %s", step.table, step.set, step.where);
        } else {
            sql = platform::format("DELETE FROM \"%s\" WHERE %s", step.table, step.where);
        }
        SqlStmt s(db.get(), sql.c_str());
        if (!s.ok()) return fail(sqlite3_errcode(db.get()));
        rc = s.step();
        if (dryRun) {
            if (rc != SQLITE_ROW) return fail(rc);
            r.count += static_cast<std::uint64_t>(s.integer(0));
        } else {
            if (rc != SQLITE_DONE) return fail(rc);
            if (step.counted) r.count += static_cast<std::uint64_t>(sqlite3_changes64(db.get()));
        }
    }
    rc = sqlite3_exec(db.get(), dryRun ? "ROLLBACK" : "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    return r;
}

// ---- Firefox's saved logins ----

// logins.json and the backup Firefox keeps of it: the logins saved from web forms (those
// without an HTTP realm) go. Logins of HTTP authentication and Firefox's own account entries
// (which carry a realm) stay, and key4.db, which holds the key and the primary password, is
// never touched. Firefox itself replaces the file whole, so the edit does too.
constexpr const char* kFirefoxLogins[] = {"logins.json", "logins-backup.json"};
constexpr const char* kFormLogin =
    "json_type(value) = 'object' AND json_extract(value, '$.httpRealm') IS NULL";

StoreResult firefoxFormLogins(const std::string& profileDir, bool dryRun) {
    StoreResult r;
    for (const char* name : kFirefoxLogins) {
        const bool primary = name == kFirefoxLogins[0];
        const std::string path = profileDir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;  // no login was ever saved
        if (!S_ISREG(st.st_mode)) {
            if (primary) r.skip = reason(kSkipNotPlain, name);
            continue;
        }
        // Read whole, and edited as a whole: its size is bounded first (one byte past the
        // limit tells a file too large from one just at it).
        const auto text = platform::readFileHead(path, kLoginsMaxBytes + 1);
        if (text && text->size() > kLoginsMaxBytes) {
            if (r.skip.empty())
                r.skip = platform::format(kSkipTooLarge, name, sizeText(kLoginsMaxBytes).c_str());
            if (primary) r.count = 0;
            continue;
        }
        sqlite3* raw = nullptr;
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
        Db db(raw);
        SqlStmt check(db.get(), "SELECT json_valid(?1) AND json_type(?1, '$.logins') = 'array'");
        if (!text || !check.ok() || check.bind(1, *text).step() != SQLITE_ROW ||
            check.integer(0) != 1) {
            if (primary) r.skip = reason(kSkipUnknownSchema, name);
            continue;
        }
        SqlStmt count(db.get(), platform::format("SELECT count(*) FROM json_each(?1, '$.logins') "
                                                 "WHERE %s",
                                                 kFormLogin)
                                    .c_str());
        if (!count.ok() || count.bind(1, *text).step() != SQLITE_ROW) continue;
        const auto n = static_cast<std::uint64_t>(count.integer(0));
        if (primary) r.count = n;
        if (dryRun || n == 0) continue;
        SqlStmt edit(db.get(), platform::format("SELECT json_set(?1, '$.logins', json((SELECT "
                                                "json_group_array(json(value)) FROM json_each(?1, "
                                                "'$.logins') WHERE NOT (%s))))",
                                                kFormLogin)
                                   .c_str());
        if (!edit.ok() || edit.bind(1, *text).step() != SQLITE_ROW || edit.isNull(0) ||
            !platform::writeFileAtomic(path, edit.text(0))) {
            if (primary) {
                r.skip = platform::format(kSkipFailed, name, "cannot write it");
                r.count = 0;
            }
        }
    }
    return r;
}

// ---- the caches ----

// Empties each cache folder of the profile, walking below the cache root without following a
// link; a link in the way is reported and left. The count is the bytes of the files removed.
StoreResult cleanCaches(const BrowserProfile& p, const CleanOptions& o, std::vector<Skip>& skips) {
    StoreResult r;
    platform::UniqueFd root(::open(p.cacheRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return r;
    for (const auto& folder : p.cacheFolders) {
        platform::UniqueFd fd;
        int at = root.get();
        bool reached = true;
        std::string walked = p.cacheRoot;
        for (const auto& name : platform::split(folder, '/')) {
            walked += "/" + name;
            platform::UniqueFd next(
                ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                struct stat st {};
                if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode))
                    skips.push_back({reason(kSkipCacheLink, walked)});
                reached = false;
                break;
            }
            fd = std::move(next);
            at = fd.get();
        }
        if (!reached) continue;
        CleanOptions inner;
        inner.dryRun = o.dryRun;
        inner.stop = o.stop;
        inner.onTrace = [&r](const Trace& t) {
            if (t.kind != Trace::Kind::File) return;
            r.count += t.count;
            ++r.files;
        };
        CleanFolderFd(fd.get(), walked, inner);
    }
    return r;
}

}  // namespace

void cleanBrowserProfile(const BrowserProfile& p, const TaskSwitches& on, const CleanOptions& o) {
    const auto emit = [&](Trace::Kind kind, int task, std::string name, std::uint64_t count,
                          std::uint64_t files = 0, bool left = false) {
        if (!o.onTrace) return;
        Trace t{kind, std::move(name), task, count, p.browser, p.name, files, left};
        o.onTrace(t);
    };
    // Typed addresses before the history, which takes the typed pages with it: so a dry run
    // counts what the clean then removes.
    static constexpr int kOrder[kTaskCount] = {1, 0, 2, 3, 4, 5};
    for (const int task : kOrder) {
        if (!on[task]) continue;
        if (o.stop && o.stop->stopped()) return;
        // Checked before every task: a browser started meanwhile stops the clean there.
        if (browserRunning(p)) {
            emit(Trace::Kind::BrowserSkip, -1, platform::format(kSkipRunning, p.browser.c_str()), 0,
                 0, true);
            return;
        }
        std::vector<Skip> skips;
        std::uint64_t count = 0, files = 0;
        bool reached = false;  // at least one store was there to count
        const char* unit = nullptr;
        if (task == kCacheTask) {
            unit = kCacheUnit;
            const auto r = cleanCaches(p, o, skips);
            count = r.count;
            files = r.files;
            reached = true;
        } else if (task == kPasswordTask && p.family == BrowserFamily::Firefox) {
            unit = firefoxPlan(task).unit;
            const auto r = firefoxFormLogins(p.dir, o.dryRun);
            count = r.count;
            if (r.skip.empty())
                reached = true;
            else
                skips.push_back({r.skip});
        } else {
            const TaskPlan& plan = planOf(p.family, task);
            unit = plan.unit;
            for (const Store& store : plan.stores) {
                const auto r = runStore(p.dir, store, o.dryRun);
                if (r.skip.empty()) {
                    count += r.count;
                    reached = true;
                } else {
                    skips.push_back({r.skip, !r.missing});
                }
            }
        }
        if (!unit) continue;
        if (reached) emit(Trace::Kind::BrowserData, task, unit, count, files);
        for (auto& s : skips)
            emit(Trace::Kind::BrowserSkip, task, std::move(s.text), 0, 0, s.left);
    }
}

void cleanBrowsers(const TaskSwitches& on, const CleanOptions& options) {
    bool any = false;
    for (bool b : on)
        any = any || b;
    if (!any) return;
    for (const auto& p : findBrowserProfiles()) {
        if (options.stop && options.stop->stopped()) return;
        cleanBrowserProfile(p, on, options);
    }
}

}  // namespace cl::cleaner
