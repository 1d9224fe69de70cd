// The browser cleaner over profiles laid out as the browsers lay them out, with databases of
// their schemas: each task edits only its own rows, and the skip rules leave a database (or a
// whole profile) as it was and say why. The real browsers are in tests/e2e.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cleaner/BrowserCleaner.h"
#include "cleaner/CleanReport.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/DummyBrowsers.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using cl::cleaner::BrowserFamily;
using cl::cleaner::Trace;

// Opens the database at path, creating it if it is missing, and runs the statements. A failed open
// returns from this helper only, not from the calling test. A failed statement fails the test and
// prints SQLite's own message.
void sql(const std::string& path, const std::string& statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Returns the first column of the first row, or -1 if the query does not prepare or yields no row.
// The database is opened read-only, so a missing file is never created; the prepare then fails and
// the result is -1. A sum over rows that are all zero still gives 0, not -1.
long long scalar(const std::string& path, const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    // -1 can never be a count, so a failed query cannot pass as an empty table.
    long long v = -1;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

// The bytes of every file below a folder, by relative path.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Links are checked first, because is_regular_file follows them. A link is recorded by its
        // target rather than read through. The iterator does not descend through directory links,
        // so nothing outside the folder enters the map; an unreadable file shows as "?".
        if (e.is_symlink())
            out[fs::relative(e.path(), dir).string()] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[fs::relative(e.path(), dir).string()] =
                cl::platform::readFile(e.path().string()).value_or("?");
    }
    return out;
}

// Each test starts from one Chromium "Default" profile: its config folder under ~/.config/chromium
// and its cache under ~/.cache/chromium. The profile holds four databases in the browser's
// schemas, filled with a few rows that some task must take and some that every task must leave.
class BrowserCleanerTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        // These are the same places that findBrowserProfiles reports for this profile: config
        // under ~/.config, cache under ~/.cache.
        profile_ = world_.home() + "/.config/chromium/Default";
        cache_ = world_.home() + "/.cache/chromium/Default";
        fs::create_directories(profile_);
        fs::create_directories(cache_ + "/Cache/Cache_Data");
        fs::create_directories(cache_ + "/Code Cache/js");
        put(profile_ + "/Preferences", "{}");
        put(profile_ + "/Bookmarks", "{\"roots\":{}}");
        // The two cache files total 1000 + 24 = 1024 bytes, which the report shows as "cache: 1.0
        // KB".
        put(cache_ + "/Cache/Cache_Data/f_000001", std::string(1000, 'c'));
        put(cache_ + "/Code Cache/js/index", std::string(24, 'i'));
        // Two URLs: a.test with typed_count 1 and b.test with 0, which gives "history entries: 2"
        // and "typed addresses: 1". There are three visits and one typed search term. The download
        // row must survive every task.
        sql(db("History"),
            "CREATE TABLE urls(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
            "visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, "
            "last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL);"
            "CREATE TABLE visits(id INTEGER PRIMARY KEY, url INTEGER NOT NULL, visit_time "
            "INTEGER NOT NULL);"
            "CREATE TABLE keyword_search_terms(keyword_id INTEGER, url_id INTEGER, term "
            "LONGVARCHAR);"
            "CREATE TABLE downloads(id INTEGER PRIMARY KEY, target_path LONGVARCHAR);"
            "INSERT INTO urls VALUES(1,'http://a.test/','A',2,1,1,0),(2,'http://b.test/','B',1,"
            "0,1,0);"
            "INSERT INTO visits VALUES(1,1,1),(2,1,2),(3,2,3);"
            "INSERT INTO keyword_search_terms VALUES(1,1,'typed words');"
            "INSERT INTO downloads VALUES(1,'/tmp/file');");
        // Two cookies, so the report shows "cookies: 2".
        sql(db("Cookies"),
            "CREATE TABLE cookies(creation_utc INTEGER, host_key TEXT, name TEXT, value TEXT);"
            "INSERT INTO cookies VALUES(1,'a.test','session','x'),(2,'b.test','id','y');");
        // The one autofill row is the form entry to remove; the keywords row (a search engine)
        // must stay.
        sql(db("Web Data"),
            "CREATE TABLE autofill(name VARCHAR, value VARCHAR, value_lower VARCHAR);"
            "CREATE TABLE keywords(id INTEGER PRIMARY KEY, short_name VARCHAR);"
            "INSERT INTO autofill VALUES('q','words','words');"
            "INSERT INTO keywords VALUES(1,'Search');");
        // Row 1 is a form login (scheme 0, not blacklisted) and is the only one to go, giving
        // "saved passwords: 1". Row 2 is HTTP authentication (scheme 1) and row 3 is a "never
        // save" entry; both stay.
        sql(db("Login Data"),
            "CREATE TABLE logins(id INTEGER PRIMARY KEY, origin_url VARCHAR, scheme INTEGER, "
            "blacklisted_by_user INTEGER, password_value BLOB);"
            "INSERT INTO logins VALUES(1,'http://a.test/',0,0,x'01'),(2,'http://b.test/',1,0,"
            "x'02'),(3,'http://c.test/',0,1,NULL);");
    }

    std::string db(const std::string& name) const { return profile_ + "/" + name; }
    static void put(const std::string& path, const std::string& bytes) {
        // ASSERT inside a static helper only returns from it; the test goes on but is already
        // marked failed.
        ASSERT_TRUE(cl::platform::writeFileAtomic(path, bytes));
    }

    // Task indices as this file uses them: 0 history, 1 typed addresses, 2 cache, 3 cookies, 4
    // form entries, 5 saved passwords. The switch set starts with all tasks off. Every trace the
    // cleaner emits is collected and returned.
    std::vector<Trace> clean(std::initializer_list<int> tasks, bool dryRun = false) {
        cl::cleaner::TaskSwitches on{};
        for (int t : tasks)
            on[t] = true;
        std::vector<Trace> traces;
        cl::cleaner::CleanOptions o;
        o.dryRun = dryRun;
        o.onTrace = [&traces](const Trace& t) { traces.push_back(t); };
        cl::cleaner::cleanBrowsers(on, o);
        return traces;
    }
    // Joins browserReportLines into one string with each line ending in "\n", so a whole report
    // can be compared at once.
    static std::string report(const std::vector<Trace>& traces) {
        std::string out;
        for (const auto& l : cl::cleaner::browserReportLines(traces))
            out += l + "\n";
        return out;
    }

    std::string profile_, cache_;
};

TEST_F(BrowserCleanerTest, FindsTheProfilesAsTheBrowsersLayThemOut) {
    // This profile folder has no Preferences file, yet it is still expected among the profiles.
    fs::create_directories(world_.home() + "/.config/chromium/Profile 2");  // a first run
    fs::create_directories(world_.home() + "/.config/chromium/Guest Profile");
    put(world_.home() + "/.config/chromium/Guest Profile/Preferences", "{}");
    // A folder beside the profiles that must not be taken for one.
    fs::create_directories(world_.home() + "/.config/chromium/Crash Reports");  // no profile
    fs::create_directories(world_.home() + "/.config/BraveSoftware/Brave-Browser/Default");
    put(world_.home() + "/.config/BraveSoftware/Brave-Browser/Default/Preferences", "{}");
    const std::string ff = world_.home() + "/.mozilla/firefox";
    fs::create_directories(ff + "/ab.default");
    fs::create_directories(world_.dir() + "/elsewhere");
    // Three Firefox entries: a relative path, an absolute path outside the home, and a relative
    // path to a folder that does not exist. Only the first two are expected.
    put(ff + "/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=ab.default\nDefault=1\n\n"
        "[Profile1]\nName=other\nIsRelative=0\nPath=" +
            world_.dir() + "/elsewhere\n\n[Profile2]\nName=gone\nIsRelative=1\nPath=gone\n");
    fs::create_directories(world_.home() + "/.local/share/epiphany");
    // As Snap and Flatpak lay them out.
    const std::string snap = world_.home() + "/snap/firefox/common/.mozilla/firefox";
    fs::create_directories(snap + "/s.default");
    put(snap + "/profiles.ini", "[Profile0]\nName=snapped\nIsRelative=1\nPath=s.default\n");
    const std::string flat = world_.home() + "/.var/app/org.chromium.Chromium/config/chromium";
    fs::create_directories(flat + "/Default");
    fs::create_directories(world_.home() + "/.var/app/org.gnome.Epiphany/data/epiphany");

    // Each profile is flattened into "browser|name|dir| cache cache", with every cache folder led
    // by a space, so that one comparison covers every field.
    std::vector<std::string> found;
    for (const auto& p : cl::cleaner::findBrowserProfiles()) {
        std::string caches;
        for (const auto& c : p.cacheFolders)
            caches += " " + p.cacheRoot + "/" + c;
        found.push_back(p.browser + "|" + p.name + "|" + p.dir + "|" + caches);
    }
    const std::string h = world_.home();
    // The vector comparison also checks order. A Firefox profile with an absolute path keeps
    // cache2 inside itself, while a relative one gets its cache under ~/.cache/mozilla. Snap and
    // Flatpak caches stay inside their sandboxes.
    const std::vector<std::string> expected = {
        "Chromium|Default|" + h + "/.config/chromium/Default| " + h +
            "/.cache/chromium/Default/Cache " + h + "/.cache/chromium/Default/Code Cache",
        "Chromium|Guest Profile|" + h + "/.config/chromium/Guest Profile| " + h +
            "/.cache/chromium/Guest Profile/Cache " + h +
            "/.cache/chromium/Guest Profile/Code Cache",
        "Chromium|Profile 2|" + h + "/.config/chromium/Profile 2| " + h +
            "/.cache/chromium/Profile 2/Cache " + h + "/.cache/chromium/Profile 2/Code Cache",
        "Brave|Default|" + h + "/.config/BraveSoftware/Brave-Browser/Default| " + h +
            "/.cache/BraveSoftware/Brave-Browser/Default/Cache " + h +
            "/.cache/BraveSoftware/Brave-Browser/Default/Code Cache",
        "Chromium (Flatpak)|Default|" + flat + "/Default| " + h +
            "/.var/app/org.chromium.Chromium/cache/chromium/Default/Cache " + h +
            "/.var/app/org.chromium.Chromium/cache/chromium/Default/Code Cache",
        "Firefox|other|" + world_.dir() + "/elsewhere| " + world_.dir() + "/elsewhere/cache2",
        "Firefox|default|" + ff + "/ab.default| " + h + "/.cache/mozilla/firefox/ab.default/cache2",
        "Firefox (Snap)|snapped|" + snap + "/s.default| " + h +
            "/snap/firefox/common/.cache/mozilla/firefox/s.default/cache2",
        "GNOME Web|default|" + h + "/.local/share/epiphany| " + h + "/.cache/epiphany",
        "GNOME Web (Flatpak)|default|" + h + "/.var/app/org.gnome.Epiphany/data/epiphany| " + h +
            "/.var/app/org.gnome.Epiphany/cache/epiphany",
    };
    EXPECT_EQ(found, expected);
}

// Each task takes its own rows and nothing else; the dry run counts exactly what the clean
// then removes.
TEST_F(BrowserCleanerTest, EachTaskRemovesItsOwnTracesAndTheDryRunCountsThem) {
    // Typed addresses alone: the counts go, the pages stay.
    EXPECT_EQ(report(clean({1}, true)), "Chromium \"Default\": typed addresses: 1\n");
    // The dry run left the typed count as it was.
    EXPECT_EQ(scalar(db("History"), "SELECT sum(typed_count) FROM urls"), 1);
    EXPECT_EQ(report(clean({1})), "Chromium \"Default\": typed addresses: 1\n");
    EXPECT_EQ(scalar(db("History"), "SELECT sum(typed_count) FROM urls"), 0);
    // Clearing typed addresses zeroes the counts and removes the typed search terms, but keeps
    // both pages.
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM urls"), 2);
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM keyword_search_terms"), 0);

    // Every task: the dry run names what the clean then removes, and keeps it.
    sql(db("History"), "UPDATE urls SET typed_count = 3 WHERE id = 2");
    // URL 1 was zeroed above and URL 2 is now set to 3, so one URL is typed. That gives "typed
    // addresses: 1": URLs are counted, not the sum of 3.
    const std::string expected =
        "Chromium \"Default\": history entries: 2, typed addresses: 1, cache: 1.0 KB, "
        "cookies: 2, form entries: 1, saved passwords: 1\n";
    // The same string is expected from the dry run and from the real clean that follows, so the
    // dry run's counts must equal what is removed.
    EXPECT_EQ(report(clean({0, 1, 2, 3, 4, 5}, true)), expected);
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM urls"), 2);
    EXPECT_TRUE(fs::exists(cache_ + "/Cache/Cache_Data/f_000001"));
    EXPECT_EQ(report(clean({0, 1, 2, 3, 4, 5})), expected);
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM urls"), 0);
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM visits"), 0);
    // Downloads are not part of any task.
    EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM downloads"), 1);
    EXPECT_EQ(scalar(db("Cookies"), "SELECT count(*) FROM cookies"), 0);
    EXPECT_EQ(scalar(db("Web Data"), "SELECT count(*) FROM autofill"), 0);
    // Search engines stay with the form history gone.
    EXPECT_EQ(scalar(db("Web Data"), "SELECT count(*) FROM keywords"), 1);
    // HTTP authentication and "never save here" stay.
    EXPECT_EQ(scalar(db("Login Data"), "SELECT count(*) FROM logins"), 2);
    // No form login is left: the two rows that remain are the HTTP authentication and the "never
    // save" entry.
    EXPECT_EQ(scalar(db("Login Data"),
                     "SELECT count(*) FROM logins WHERE scheme = 0 AND "
                     "blacklisted_by_user = 0"),
              0);
    // The cache folders themselves stay; only their contents go.
    EXPECT_TRUE(fs::is_directory(cache_ + "/Cache"));
    EXPECT_TRUE(fs::is_empty(cache_ + "/Cache"));
    EXPECT_TRUE(fs::is_empty(cache_ + "/Code Cache"));
    EXPECT_EQ(cl::platform::readFile(profile_ + "/Bookmarks"), "{\"roots\":{}}");
    // After each edit, every database must still pass SQLite's integrity check, which returns a
    // single "ok" row when the database is sound.
    for (const char* name : {"History", "Cookies", "Web Data", "Login Data"})
        EXPECT_EQ(scalar(db(name),
                         "SELECT count(*) FROM pragma_integrity_check WHERE "
                         "integrity_check <> 'ok'"),
                  0)
            << name;
}

// The skip rules: whatever is wrong with a store, it stays byte for byte and the report says
// why, while the profile's other stores are cleaned.
TEST_F(BrowserCleanerTest, SkipRulesLeaveTheStoreAndSayWhy) {
    // Link targets are placed outside the home, so a clean that follows a link would show up as a
    // change here.
    const std::string outside = world_.dir() + "/outside";
    // task is the index whose BrowserSkip trace must carry reason word for word. An empty kept
    // means there is no file to compare byte for byte.
    struct Case {
        const char* name;
        int task;
        std::function<void()> arrange;
        std::string reason;
        std::string kept;  // a file that must stay as it was
    };
    const std::vector<Case> cases = {
        {"missing database", 3, [&] { fs::remove(db("Cookies")); }, "Cookies is missing", ""},
        {"unknown schema", 4,
         [&] {
             // Removed first so that sql creates a new database, whose autofill table lacks the
             // columns the cleaner expects.
             fs::remove(db("Web Data"));
             sql(db("Web Data"),
                 "CREATE TABLE autofill(name VARCHAR, data BLOB);"
                 "INSERT INTO autofill VALUES('q', x'00');");
         },
         "Web Data has an unknown schema", db("Web Data")},
        {"not a database", 5, [&] { put(db("Login Data"), std::string(4096, 'x')); },
         "Login Data has an unknown schema", db("Login Data")},
        {"link in place of a database", 3,
         [&] {
             // The real database moves out and a link takes its place; the moved file is the one
             // that must stay unchanged.
             fs::create_directories(outside);
             fs::rename(db("Cookies"), outside + "/Cookies");
             fs::create_symlink(outside + "/Cookies", db("Cookies"));
         },
         "Cookies is not a plain file", outside + "/Cookies"},
        {"link in place of a cache folder", 2,
         [&] {
             fs::create_directories(outside + "/Cache");
             put(outside + "/Cache/keep", "mine");
             // The cache folder is replaced by a directory link to a folder holding a file of the
             // user's.
             fs::remove_all(cache_ + "/Cache");
             fs::create_directory_symlink(outside + "/Cache", cache_ + "/Cache");
         },
         world_.home() + "/.cache/chromium/Default/Cache is a link, not a folder",
         outside + "/Cache/keep"},
        // What SQLite opens beside a database is checked like the database: a FIFO there
        // would hold the clean for good.
        {"FIFO as a rollback journal", 3,
         [&] { ASSERT_EQ(::mkfifo(db("Cookies-journal").c_str(), 0600), 0); },
         "Cookies-journal is not a plain file", db("Cookies")},
        {"FIFO as a write-ahead log", 4,
         [&] {
             // WAL mode makes SQLite use a -wal file beside the database, which is where the FIFO
             // is put.
             sql(db("Web Data"), "PRAGMA journal_mode = WAL;");
             ASSERT_EQ(::mkfifo(db("Web Data-wal").c_str(), 0600), 0);
         },
         "Web Data-wal is not a plain file", db("Web Data")},
        {"folder as a log index", 5, [&] { fs::create_directory(db("Login Data-shm")); },
         "Login Data-shm is not a plain file", db("Login Data")},
        {"link as a rollback journal", 4,
         [&] {
             fs::create_directories(outside);
             put(outside + "/journal", "");
             fs::create_symlink(outside + "/journal", db("Web Data-journal"));
         },
         "Web Data-journal is not a plain file", db("Web Data")},
        // Firefox's logins are read whole: a file past the limit is left and named (a sparse
        // one costs no disk).
        {"logins.json larger than the limit", 5,
         [&] {
             const std::string ff = world_.home() + "/.mozilla/firefox";
             fs::create_directories(ff + "/ab.default");
             put(ff + "/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=ab.default\n");
             put(ff + "/ab.default/logins.json", R"({"logins":[]})");
             // resize_file grows the file to one byte past the limit without writing data. The
             // expected reason quotes the limit as the report prints it.
             fs::resize_file(ff + "/ab.default/logins.json", cl::cleaner::kLoginsMaxBytes + 1);
         },
         "logins.json is larger than 32.0 MB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything the previous case or SetUp made is removed, then SetUp runs again, so each
        // case starts from the same profile.
        fs::remove_all(outside);  // a fresh profile
        fs::remove_all(world_.home() + "/.config");
        fs::remove_all(world_.home() + "/.cache");
        fs::remove_all(world_.home() + "/.mozilla");
        SetUp();
        c.arrange();
        // The kept file's bytes are read before any run, or "?" if it cannot be read.
        const std::string before =
            c.kept.empty() ? "" : cl::platform::readFile(c.kept).value_or("?");
        // The skip must be reported by the dry run and by the real clean alike.
        for (bool dry : {true, false}) {
            // Task 1 is left off; task 0 still cleans History, which the check after the runs
            // relies on.
            const auto traces = clean({0, 2, 3, 4, 5}, dry);
            bool said = false;
            for (const auto& t : traces)
                said = said || (t.kind == Trace::Kind::BrowserSkip && t.task == c.task &&
                                t.name == c.reason);
            // On failure the whole report is printed, to show what was said instead.
            EXPECT_TRUE(said) << report(traces);
        }
        // The file must be unchanged after both runs.
        if (!c.kept.empty()) {
            EXPECT_EQ(cl::platform::readFile(c.kept), before);
        }
        // The others were cleaned all the same.
        EXPECT_EQ(scalar(db("History"), "SELECT count(*) FROM urls"), 0);
    }
}

TEST_F(BrowserCleanerTest, ALockedDatabaseStaysAsItWas) {
    // A second connection takes an exclusive transaction on Cookies, so the cleaner can neither
    // read nor write it while the loop runs.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db("Cookies").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (bool dry : {true, false}) {
        const auto traces = clean({3, 4}, dry);
        // Form entries in the other database are cleaned in the same run; only Cookies is skipped.
        EXPECT_EQ(report(traces),
                  "Chromium \"Default\": form entries: 1; skipped: Cookies is "
                  "locked by another program\n");
    }
    // The lock is released, and the rollback leaves both cookie rows, as the next line checks.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(scalar(db("Cookies"), "SELECT count(*) FROM cookies"), 2);
    EXPECT_EQ(report(clean({3})), "Chromium \"Default\": cookies: 2\n");
}

// A profile whose browser runs is not touched at all; a lock its browser left behind when it
// died does not keep the profile from being cleaned.
TEST_F(BrowserCleanerTest, ARunningBrowsersProfileIsLeftWhole) {
    // The buffer is zeroed and one byte is kept back, so the name ends in a zero even when it
    // fills the buffer.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string lock = world_.home() + "/.config/chromium/SingletonLock";
    // The lock is a link whose target names this host and the test's own process, which is alive,
    // so the profile counts as in use.
    fs::create_symlink(std::string(host) + "-" + std::to_string(::getpid()), lock);
    // The whole home is recorded, links included, to show that nothing at all was touched.
    const auto before = snapshot(world_.home());
    for (bool dry : {true, false})
        EXPECT_EQ(report(clean({0, 1, 2, 3, 4, 5}, dry)),
                  "Chromium \"Default\": skipped: close Chromium to clean it\n");
    EXPECT_EQ(snapshot(world_.home()), before);

    // Another computer's lock is taken as held too.
    fs::remove(lock);
    // A lock naming another host cannot be checked from here, and it is expected to count as held.
    fs::create_symlink("another-host-1", lock);
    EXPECT_EQ(report(clean({3})), "Chromium \"Default\": skipped: close Chromium to clean it\n");

    // A dead process's lock is stale.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    fs::remove(lock);
    fs::create_symlink(std::string(host) + "-" + std::to_string(child), lock);
    // Only cookies were cleaned so far, so History still has its typed URL for the Flatpak case
    // below.
    EXPECT_EQ(report(clean({3})), "Chromium \"Default\": cookies: 2\n");

    // The same profile in a Flatpak: its lock names a process of the sandbox, and the
    // sandbox's instance tells that it runs.
    const std::string flat = world_.home() + "/.var/app/org.chromium.Chromium/config";
    fs::create_directories(flat);
    // The same profile is moved into the Flatpak layout, so it is now found as "Chromium
    // (Flatpak)".
    fs::rename(world_.home() + "/.config/chromium", flat + "/chromium");
    const std::string instance = world_.dir() + "/.flatpak/42";
    fs::create_directories(instance);
    // The sandbox instance's info file names the application the instance belongs to.
    put(instance + "/info", "[Application]\nname=org.chromium.Chromium\n");
    {
        // While this read lock on the instance's .ref is held, the sandbox counts as running.
        // Leaving the block releases it, and the next clean goes ahead.
        cl::test::LockHolder sandbox(instance + "/.ref", F_RDLCK);
        ASSERT_TRUE(sandbox.holding());
        EXPECT_EQ(report(clean({1})),
                  "Chromium (Flatpak) \"Default\": skipped: close Chromium (Flatpak) to clean "
                  "it\n");
    }
    // The typed count set up by SetUp is still 1, since no clean before this one was let through.
    EXPECT_EQ(report(clean({1})), "Chromium (Flatpak) \"Default\": typed addresses: 1\n");
}

// Firefox: the fcntl lock on .parentlock decides, as it does for Firefox itself.
TEST_F(BrowserCleanerTest, FirefoxsParentLockDecides) {
    const std::string ff = world_.home() + "/.mozilla/firefox";
    const std::string profile = ff + "/ab.default";
    fs::create_directories(profile);
    put(ff + "/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=ab.default\n");
    // One Firefox cookie.
    sql(profile + "/cookies.sqlite",
        "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, name "
        "TEXT, value TEXT, host TEXT);"
        "INSERT INTO moz_cookies VALUES(1,'a','b','c.test');");
    put(profile + "/.parentlock", "");
    // A lock link left behind; the expected outcome depends on .parentlock alone.
    fs::create_symlink("127.0.0.1:+1", profile + "/lock");  // left behind: the fcntl lock rules

    // ready carries the child's 'y' or 'n' once it has tried for the lock; release holds the child
    // until the parent closes its write end.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // fcntl record locks belong to a process, and a process never sees its own lock as a conflict,
    // so the lock must be held by another process.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(release[1]);  // so that the parent's close ends the read below
        const int fd = ::open((profile + "/.parentlock").c_str(), O_WRONLY);
        struct flock lk {};
        lk.l_type = F_WRLCK;
        // With l_start and l_len left at zero, the write lock covers the whole file.
        lk.l_whence = SEEK_SET;
        const char ok = ::fcntl(fd, F_SETLK, &lk) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char ok = 0;
    // Waiting for the child's byte ensures the lock is in place before the clean runs.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // The report is taken while the lock is held. Closing release then makes the child's read
    // return, and its exit drops the lock.
    const std::string held = report(clean({3}));
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0]})
        ::close(fd);
    // find is used because the Chromium profile from SetUp also appears in this report.
    EXPECT_NE(held.find("Firefox \"default\": skipped: close Firefox to clean it\n"),
              std::string::npos)
        << held;
    // The skipped profile kept its cookie.
    EXPECT_EQ(scalar(profile + "/cookies.sqlite", "SELECT count(*) FROM moz_cookies"), 1);

    // Once the lock is gone, the same clean removes the cookie.
    EXPECT_NE(report(clean({3})).find("Firefox \"default\": cookies: 1\n"), std::string::npos);
    EXPECT_EQ(scalar(profile + "/cookies.sqlite", "SELECT count(*) FROM moz_cookies"), 0);
}

// A dry run over a closed write-ahead-log database (as Firefox keeps them) leaves no file of
// its own behind.
TEST_F(BrowserCleanerTest, ADryRunLeavesNoLogFiles) {
    const std::string ff = world_.home() + "/.mozilla/firefox";
    const std::string profile = ff + "/ab.default";
    fs::create_directories(profile);
    put(ff + "/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=ab.default\n");
    // After this connection closes, SQLite has removed the -wal file, which the next line checks.
    // That leaves a closed WAL database as the starting point.
    sql(profile + "/cookies.sqlite",
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, name "
        "TEXT, value TEXT, host TEXT);"
        "INSERT INTO moz_cookies VALUES(1,'a','b','c.test');");
    ASSERT_FALSE(fs::exists(profile + "/cookies.sqlite-wal"));
    EXPECT_NE(report(clean({3}, true)).find("Firefox \"default\": cookies: 1\n"),
              std::string::npos);
    // A dry run that opened the database in the ordinary way would leave these files behind.
    EXPECT_FALSE(fs::exists(profile + "/cookies.sqlite-wal"));
    EXPECT_FALSE(fs::exists(profile + "/cookies.sqlite-shm"));
    EXPECT_NE(report(clean({3})).find("Firefox \"default\": cookies: 1\n"), std::string::npos);
    EXPECT_EQ(scalar(profile + "/cookies.sqlite", "SELECT count(*) FROM moz_cookies"), 0);
}

// Firefox's saved logins: those from web forms go, HTTP authentication stays, and the key
// database is never opened.
TEST_F(BrowserCleanerTest, FirefoxFormLoginsGoAndRealmLoginsStay) {
    const std::string ff = world_.home() + "/.mozilla/firefox";
    const std::string profile = ff + "/ab.default";
    fs::create_directories(profile);
    put(ff + "/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=ab.default\n");
    // Login 1 comes from a form, login 2 has an HTTP realm, and login 3 has an empty formSubmitURL
    // and no httpRealm key. Logins 1 and 3 are to go, hence "saved passwords: 2".
    const std::string logins =
        R"({"nextId":4,"logins":[)"
        R"({"id":1,"hostname":"http://a.test","httpRealm":null,"formSubmitURL":"http://a.test","encryptedUsername":"MDIE","encryptedPassword":"MDIF","guid":"{1}","timeCreated":1700000000000},)"
        R"({"id":2,"hostname":"http://b.test","httpRealm":"Secret area","formSubmitURL":null,"encryptedUsername":"MDIG","encryptedPassword":"MDIH","guid":"{2}","timeCreated":1700000000001},)"
        R"({"id":3,"hostname":"http://c.test","formSubmitURL":"","encryptedUsername":"MDII","encryptedPassword":"MDIJ","guid":"{3}","timeCreated":1700000000002}],)"
        R"("potentiallyVulnerablePasswords":[],"dismissedBreachAlertsByLoginGUID":{},"version":3})";
    put(profile + "/logins.json", logins);
    // The backup holds the same logins and must be cleaned like the main file; key4.db is there
    // only to be checked as untouched.
    put(profile + "/logins-backup.json", logins);
    put(profile + "/key4.db", "key material");

    const std::string line = "Firefox \"default\": saved passwords: 2\n";
    EXPECT_NE(report(clean({5}, true)).find(line), std::string::npos);
    // The dry run leaves logins.json byte for byte.
    EXPECT_EQ(cl::platform::readFile(profile + "/logins.json"), logins);
    EXPECT_NE(report(clean({5})).find(line), std::string::npos);
    // Both files must come out identical: only login 2 remains, with nextId and the other
    // top-level fields kept and the layout as compact as the input.
    for (const char* name : {"/logins.json", "/logins-backup.json"}) {
        const std::string after = cl::platform::readFile(profile + name).value_or("");
        EXPECT_EQ(
            after,
            R"({"nextId":4,"logins":[{"id":2,"hostname":"http://b.test","httpRealm":"Secret area","formSubmitURL":null,"encryptedUsername":"MDIG","encryptedPassword":"MDIH","guid":"{2}","timeCreated":1700000000001}],)"
            R"("potentiallyVulnerablePasswords":[],"dismissedBreachAlertsByLoginGUID":{},"version":3})")
            << name;
    }
    EXPECT_EQ(cl::platform::readFile(profile + "/key4.db"), "key material");
}

// GNOME Web: its history (visits, pages, hosts) and cookies; it keeps no form history and its
// passwords live in the desktop's keyring, so those tasks leave it alone. While it runs, it
// is not touched.
TEST_F(BrowserCleanerTest, GnomeWebHistoryTypedAndCookies) {
    // Removing the Chromium profile from SetUp leaves GNOME Web as the only profile, so the report
    // can be compared whole.
    fs::remove_all(world_.home() + "/.config");
    const std::string dir = world_.home() + "/.local/share/epiphany";
    fs::create_directories(dir);
    fs::create_directories(world_.home() + "/.cache/epiphany/WebKitCache");
    // 2048 bytes show as "cache: 2.0 KB".
    put(world_.home() + "/.cache/epiphany/WebKitCache/entry", std::string(2048, 'w'));
    // Hosts, URLs and visits are chained with ON DELETE CASCADE. The one URL has typed_count 1,
    // giving "typed addresses: 1".
    sql(dir + "/ephy-history.db",
        "CREATE TABLE hosts (id INTEGER PRIMARY KEY, url LONGVARCAR, title LONGVARCAR, "
        "visit_count INTEGER DEFAULT 0 NOT NULL, zoom_level REAL DEFAULT 0.0);"
        "CREATE TABLE urls (id INTEGER PRIMARY KEY, host INTEGER NOT NULL REFERENCES hosts(id) "
        "ON DELETE CASCADE, url LONGVARCAR, title LONGVARCAR, sync_id LONGVARCAR, visit_count "
        "INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, last_visit_time "
        "INTEGER, thumbnail_update_time INTEGER DEFAULT 0, hidden_from_overview INTEGER DEFAULT "
        "0);"
        "CREATE TABLE visits (id INTEGER PRIMARY KEY, url INTEGER NOT NULL REFERENCES urls(id) "
        "ON DELETE CASCADE, visit_time INTEGER NOT NULL, visit_type INTEGER NOT NULL, "
        "referring_visit INTEGER);"
        "INSERT INTO hosts VALUES (1, 'http://a.test', 'A', 1, 0);"
        "INSERT INTO urls VALUES (1, 1, 'http://a.test/x', 'X', NULL, 1, 1, 1, 0, 0);"
        "INSERT INTO visits VALUES (1, 1, 1, 1, NULL);");
    sql(dir + "/cookies.sqlite",
        "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, "
        "path TEXT, expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly "
        "INTEGER, sameSite INTEGER);"
        "INSERT INTO moz_cookies VALUES (1, 'a', 'b', 'a.test', '/', 0, 0, 0, 0, 0);");

    {
        // While the dummy epiphany process is started in this block, the profile counts as
        // running, and the history database must keep its bytes.
        cl::test::DummyBrowsers browsers(world_.dir());
        browsers.start("epiphany");
        const auto before = cl::platform::readFile(dir + "/ephy-history.db");
        EXPECT_EQ(report(clean({0, 3})),
                  "GNOME Web \"default\": skipped: close GNOME Web to clean it\n");
        EXPECT_EQ(cl::platform::readFile(dir + "/ephy-history.db"), before);
    }
    // All six tasks are on, but the line shows no form entries or saved passwords for this
    // browser.
    EXPECT_EQ(report(clean({0, 1, 2, 3, 4, 5})),
              "GNOME Web \"default\": history entries: 1, typed addresses: 1, cache: 2.0 KB, "
              "cookies: 1\n");
    EXPECT_EQ(scalar(dir + "/ephy-history.db", "SELECT count(*) FROM visits"), 0);
    // The hosts go too, not only visits and URLs.
    EXPECT_EQ(scalar(dir + "/ephy-history.db", "SELECT count(*) FROM hosts"), 0);
    EXPECT_EQ(scalar(dir + "/cookies.sqlite", "SELECT count(*) FROM moz_cookies"), 0);
    EXPECT_FALSE(fs::exists(world_.home() + "/.cache/epiphany/WebKitCache/entry"));
}

}  // namespace
