/*
 * Builds, in the current prefix's drive and registry, every kind of browser trace the cleaning
 * tasks target, beside bystanders that must survive, and reports which trace groups are still
 * there. The constructor fills the history, temporary and cookie folder trees, then adds history
 * visits, cache entries and the typed-URL, form and protected-storage registry data. Some cache
 * entries name files it writes, given as paths relative to the drive root. remaining() reads the
 * static folder arrays the constructor sets and checks each group on its own; its names match
 * those of groupsOfTask.
 */
#include "tests/cleaner/TraceWorld.h"

#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "cleaner/ProtectedStorage.h"
#include "platform/base/Prefix.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/security/Security.h"
#include "platform/urlcache/UrlCache.h"
#include "platform/urlcache/UrlHistory.h"

namespace cl::test {

namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::Paths;
using platform::Registry;
using platform::SpecialFolder;
using platform::UrlCache;

// remaining() reports "typed urls" while this key exists at all, so emptying its values is not
// enough; the key itself has to go.
constexpr const char* kTypedUrls = "Software\\Microsoft\\Internet Explorer\\TypedURLs";
// Holds both values and the SPW subkey, so removing it takes a recursive delete.
constexpr const char* kIntelliForms = "Software\\Microsoft\\Internet Explorer\\IntelliForms";
constexpr const char* kIeMain = "Software\\Microsoft\\Internet Explorer\\Main";
constexpr const char* kOtherUserStorage =
    "Software\\Microsoft\\Protected Storage System Provider\\S-1-5-21-7-7-7-1001";

std::string docFile() {
    return Paths::profileDir() + "\\My Documents\\keep.txt";
}

// Relative to the drive root, as cache entries name their files.
std::string driveRelative(const std::string& windowsPath) {
    // For example, with drive C at /p/drive_c and a host path /p/drive_c/a/b.htm, the name is
    // a/b.htm.
    return fs::path(TraceWorld::host(windowsPath)).lexically_relative(platform::Prefix::driveC());
}

bool exists(const std::string& windowsPath) {
    return fs::exists(TraceWorld::host(windowsPath));
}

// Any file left in a cleaned folder tree other than desktop.ini.
bool anyFileLeft(const std::string& folder) {
    // The error_code forms keep the walk from throwing, so a folder removed whole or unreadable
    // counts as empty; both desktop.ini spellings match what fillFolder writes, compared
    // case-sensitively.
    std::error_code ec;
    const std::string root = TraceWorld::host(folder);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory() && it->path().filename() != "desktop.ini" &&
            it->path().filename() != "Desktop.INI")
            return true;
    return false;
}

// With cookies true, this looks for any entry carrying the cookie bit; with false, any entry
// without it. An entry flagged both cookie and normal counts only as a cookie entry.
bool cacheHas(bool cookies) {
    for (const auto& e : UrlCache::entries())
        if (((e.type & platform::kCookieCacheEntry) != 0) == cookies) return true;
    return false;
}

void setString(Hive hive, const std::string& key, const std::string& name, const std::string& v) {
    // REG_SZ data carries its terminating NUL, so "news.example" is stored as 13 bytes.
    Registry::setValue(hive, key, name, platform::kRegSz, v + std::string(1, '\0'));
}

// A folder tree as the browser leaves it: pages, a subfolder, its index, desktop.ini files.
void fillFolder(const std::string& folder) {
    // Both desktop.ini spellings are bystanders; index.dat, page.htm and the .gif two levels down
    // are traces, so a cleaner has to recurse to clear the folder.
    TraceWorld::put(folder + "\\desktop.ini", "[.ShellClassInfo]");
    TraceWorld::put(folder + "\\index.dat", std::string(300, 'i'));
    TraceWorld::put(folder + "\\page.htm", "<html>");
    TraceWorld::put(folder + "\\Content.IE5\\A1B2\\logo[1].gif", "GIF89a");
    TraceWorld::put(folder + "\\Content.IE5\\Desktop.INI", "[.ShellClassInfo]");
}

}  // namespace

std::string TraceWorld::historyFolders[3];
std::string TraceWorld::tempFolders[2];
std::string TraceWorld::cookieFolders[2];

std::string TraceWorld::host(const std::string& windowsPath) {
    return Paths::toHost(windowsPath);
}

void TraceWorld::put(const std::string& windowsPath, const std::string& bytes) {
    const std::string h = host(windowsPath);
    fs::create_directories(fs::path(h).parent_path());
    std::ofstream(h, std::ios::binary) << bytes;
}

TraceWorld::TraceWorld() {
    Paths::ensureDriveFolders();
    historyFolders[0] = Paths::windowsDir() + "\\History";
    historyFolders[1] = *Paths::specialFolder(SpecialFolder::History);
    historyFolders[2] = Paths::tempDir() + "\\History";
    tempFolders[0] = *Paths::specialFolder(SpecialFolder::TemporaryInternetFiles);
    tempFolders[1] = Paths::tempDir() + "\\Temporary Internet Files";
    cookieFolders[0] = *Paths::specialFolder(SpecialFolder::Cookies);
    cookieFolders[1] = Paths::tempDir() + "\\Cookies";
    for (const auto& f : historyFolders)
        fillFolder(f);
    for (const auto& f : tempFolders)
        fillFolder(f);
    for (const auto& f : cookieFolders)
        fillFolder(f);

    // A read-only page in a read-only folder.
    const std::string ro = tempFolders[0] + "\\Content.IE5\\RO";
    // The file is written while its folder can still take it; the folder loses owner write last,
    // since after that nothing could be created in it. Both permissions stand in the way of
    // clearing "temp files".
    put(ro + "\\locked.js", "var x;");
    fs::permissions(host(ro + "\\locked.js"), fs::perms::owner_write, fs::perm_options::remove);
    fs::permissions(host(ro), fs::perms::owner_write, fs::perm_options::remove);

    platform::UrlHistory::addVisit("http://news.example/", "News");
    platform::UrlHistory::addVisit("http://shop.example/cart", "Cart");

    const std::string pageFile = tempFolders[0] + "\\Content.IE5\\A1B2\\cart[1].htm";
    const std::string cookieFile = cookieFolders[0] + "\\user@shop.example[1].txt";
    put(pageFile, "<html>cart");
    put(cookieFile, "id\n42\nshop.example/\n");
    // The page entry names pageFile by its drive-relative path, and the sticky logo entry has no
    // file. Neither has the cookie bit, so both count as cache pages.
    UrlCache::addEntry(
        {"http://shop.example/cart", platform::kNormalCacheEntry, 10, driveRelative(pageFile)});
    UrlCache::addEntry({"http://shop.example/logo.gif",
                        platform::kNormalCacheEntry | platform::kStickyCacheEntry, 6, ""});
    UrlCache::addEntry(
        {"Cookie:user@shop.example/", platform::kCookieCacheEntry, 20, driveRelative(cookieFile)});
    // Flagged cookie and normal: cacheHas counts it only among "cookie entries", so it never keeps
    // "cache pages" present.
    UrlCache::addEntry({"Cookie:user@news.example/",
                        platform::kCookieCacheEntry | platform::kNormalCacheEntry, 20, ""});

    setString(Hive::CurrentUser, kTypedUrls, "url1", "http://shop.example/");
    setString(Hive::CurrentUser, kTypedUrls, "url2", "news.example");
    setString(Hive::CurrentUser, kIntelliForms, "FormSuggest Passwords", "yes");
    Registry::setValue(Hive::CurrentUser, std::string(kIntelliForms) + "\\SPW", "abc",
                       platform::kRegBinary, "\x01\x02");

    using cleaner::ProtectedStorage;
    // Two levels below the data key, so the user storage key has a deep subtree.
    const std::string userData =
        ProtectedStorage::userKey() + "\\" + ProtectedStorage::kDataKey + "\\item\\sub";
    Registry::setValue(Hive::CurrentUser, userData, "Value", platform::kRegBinary, "secret");
    // As the browser leaves it: lists that refuse deletion, on the key and deep inside.
    const std::vector<platform::Ace> keep = {
        {false, 3, platform::kAccessDelete, platform::Sid::everyone()},
        {true, 3, platform::kKeyAllAccess, platform::Sid::everyone()}};
    // The same list goes on the user key and on its deepest subkey, so removal has to get past it
    // at both levels before "forms user key" clears.
    platform::Security::setAccessList(Hive::CurrentUser, ProtectedStorage::userKey(), keep);
    platform::Security::setAccessList(Hive::CurrentUser, userData, keep);
    Registry::setValue(Hive::LocalMachine, ProtectedStorage::machineKey() + "\\item", "Value",
                       platform::kRegBinary, "secret");

    // Bystanders.
    put(docFile(), "my letter");
    setString(Hive::CurrentUser, kIeMain, "Start Page", "http://home.example/");
    setString(Hive::CurrentUser, kOtherUserStorage, "x", "y");
}

// Eleven names: the ten spread over tasks 1 to 6, plus "bystanders".
std::set<std::string> TraceWorld::allGroups() {
    return {"history pages",     "history files",  "typed urls",   "cache pages",
            "temp files",        "cookie entries", "cookie files", "forms user key",
            "forms machine key", "intelliforms",   "bystanders"};
}

std::set<std::string> TraceWorld::groupsOfTask(int task) {
    switch (task) {
        case 1:
            return {"history pages", "history files"};
        case 2:
            return {"typed urls"};
        case 3:
            return {"cache pages", "temp files"};
        case 4:
            return {"cookie entries", "cookie files"};
        case 5:
            return {"forms user key", "forms machine key"};
        case 6:
            return {"intelliforms"};
    }
    return {};
}

std::set<std::string> TraceWorld::remaining() const {
    using cleaner::ProtectedStorage;
    std::set<std::string> out;
    const auto anyLeft = [](const auto& folders) {
        for (const auto& f : folders)
            if (anyFileLeft(f)) return true;
        return false;
    };
    if (!platform::UrlHistory::entries().empty()) out.insert("history pages");
    if (anyLeft(historyFolders)) out.insert("history files");
    if (Registry::keyExists(Hive::CurrentUser, kTypedUrls)) out.insert("typed urls");
    if (cacheHas(false)) out.insert("cache pages");
    if (anyLeft(tempFolders)) out.insert("temp files");
    if (cacheHas(true)) out.insert("cookie entries");
    if (anyLeft(cookieFolders)) out.insert("cookie files");
    if (Registry::keyExists(Hive::CurrentUser, ProtectedStorage::userKey()))
        out.insert("forms user key");
    if (Registry::keyExists(Hive::LocalMachine, ProtectedStorage::machineKey()))
        out.insert("forms machine key");
    if (Registry::keyExists(Hive::CurrentUser, kIntelliForms)) out.insert("intelliforms");

    // Unlike the other groups, presence here means success: every bystander must still exist,
    // including the storage provider key in the machine hive.
    bool bystanders = exists(docFile()) && Registry::keyExists(Hive::CurrentUser, kIeMain) &&
                      Registry::keyExists(Hive::CurrentUser, kOtherUserStorage) &&
                      Registry::keyExists(Hive::LocalMachine, ProtectedStorage::kProviderKey);
    // Both desktop.ini files in each of the seven folders must survive that folder's cleaning.
    for (const auto& f : {historyFolders[0], historyFolders[1], historyFolders[2], tempFolders[0],
                          tempFolders[1], cookieFolders[0], cookieFolders[1]})
        bystanders =
            bystanders && exists(f + "\\desktop.ini") && exists(f + "\\Content.IE5\\Desktop.INI");
    if (bystanders) out.insert("bystanders");
    return out;
}

std::string TraceWorld::chromiumProfileWithCookies(const std::string& home,
                                                   const std::string& rows) {
    const std::string profile = home + "/.config/chromium/Default";
    std::filesystem::create_directories(profile);
    put(profile + "/Preferences", "{}");
    sqlite3* db = nullptr;
    const bool opened = sqlite3_open((profile + "/Cookies").c_str(), &db) == SQLITE_OK;
    // rows are spliced in as written; with "('a.test','s','1')" the text ends INSERT INTO cookies
    // VALUES('a.test','s','1');, and sqlite3_exec runs both statements in turn.
    const std::string sql =
        "CREATE TABLE cookies(host_key TEXT, name TEXT, value TEXT);"
        "INSERT INTO cookies VALUES" +
        rows + ";";
    const bool made =
        opened && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed in every case, since sqlite3_open can hand back a handle even when it fails, and
    // closing a null handle does nothing.
    sqlite3_close(db);
    // An empty string tells the caller the database could not be opened or filled.
    return made ? profile : std::string();
}

}  // namespace cl::test
