/*
 * Stores and reads cache entries through UrlStore connections and prepared statements, and removes
 * an entry's local file when its row is deleted. safeLocalName checks every local file name on the
 * way in (addEntry) and on the way out (localPath, deleteLocalFile). Writes open the store with
 * creation; reads open it without. deleteLocalFile checks the file against the cache folders
 * component by component through Paths::route, then opens the parent with openNoLinks and unlinks
 * relative to that descriptor.
 */
#include "platform/urlcache/UrlCache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/Prefix.h"
#include "platform/base/SqlStmt.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/paths/Paths.h"
#include "platform/urlcache/UrlStore.h"

namespace cl::platform {

namespace {

// A local file name must stay on the drive: relative, no "..", no empty component.
bool safeLocalName(std::string_view name) {
    // An empty name is accepted because it means the entry has no file.
    if (name.empty()) return true;
    // Names are '/'-separated: "a/b" passes, while "a\b", "a//b", "./a" and "a/../b" are refused.
    if (name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    for (const auto& part : split(name, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

// Where an entry's file may be: the cache's and the cookies' folders, as the system names
// them and under the temporary folder.
std::vector<std::string> cacheFolders() {
    std::vector<std::string> out;
    // Both the system-named folders and their forms under the temporary folder count.
    for (const SpecialFolder id : {SpecialFolder::TemporaryInternetFiles, SpecialFolder::Cookies})
        if (const auto f = Paths::specialFolder(id)) out.push_back(*f);
    out.push_back(Paths::tempDir() + "Temporary Internet Files");
    out.push_back(Paths::tempDir() + "Cookies");
    return out;
}

// Deletes an entry's file only when it lies inside one of the cache folders, reached without
// any link, is a plain file, and is not the store itself.
void deleteLocalFile(const std::string& localFile) {
    if (localFile.empty() || !safeLocalName(localFile)) return;
    std::string windowsPath = "C:\\" + localFile;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    const auto file = Paths::route(windowsPath);
    // The file must route to drive C's root before any folder is compared.
    if (!file || file->root != Prefix::driveC()) return;
    bool inside = false;
    for (const std::string& folder : cacheFolders()) {
        const auto f = Paths::route(folder);
        // The folder needs strictly fewer names, so only something below it matches, never the
        // folder itself. Whole names are compared, so "Cookies2\x" does not lie under "Cookies".
        inside = inside || (f && f->root == file->root && f->names.size() < file->names.size() &&
                            std::equal(f->names.begin(), f->names.end(), file->names.begin()));
    }
    if (!inside) return;
    // windowsPath always holds a backslash after "C:", so the parent is never empty.
    std::string parent = windowsPath.substr(0, windowsPath.rfind('\\'));
    const UniqueFd dir = Paths::openNoLinks(parent, O_RDONLY | O_DIRECTORY);
    const std::string& name = file->names.back();
    struct stat st {
    }, store{};
    // AT_SYMLINK_NOFOLLOW keeps a link in the last component from being followed, and anything but
    // a regular file is left alone.
    if (!dir || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return;
    // Device and inode are compared, so the store is recognised whatever name reaches it.
    if (::stat(UrlStore::databaseFile().c_str(), &store) == 0 && store.st_dev == st.st_dev &&
        store.st_ino == st.st_ino)
        return;
    ::unlinkat(dir.get(), name.c_str(), 0);
}

// Column order matches the SELECT lists below: url, type, size, file.
UrlCacheEntry readRow(const SqlStmt& s) {
    UrlCacheEntry e;
    e.sourceUrl = s.text(0);
    e.type = static_cast<std::uint32_t>(s.integer(1));
    e.size = static_cast<std::uint64_t>(s.integer(2));
    e.localFile = s.text(3);
    return e;
}

}  // namespace

bool UrlCache::addEntry(const UrlCacheEntry& entry) {
    if (entry.sourceUrl.empty() || !safeLocalName(entry.localFile)) return false;
    UrlStore::Connection db(true);
    // url is the primary key, so an existing row for the URL is replaced.
    SqlStmt s(db.get(), "INSERT OR REPLACE INTO cache(url, type, size, file) VALUES(?1,?2,?3,?4)");
    if (!s.ok()) return false;
    s.bind(1, entry.sourceUrl);
    s.bind(2, static_cast<std::int64_t>(entry.type));
    s.bind(3, static_cast<std::int64_t>(entry.size));
    s.bind(4, entry.localFile);
    return s.step() == SQLITE_DONE;
}

std::vector<UrlCacheEntry> UrlCache::entries() {
    std::vector<UrlCacheEntry> out;
    UrlStore::Connection db(false);
    SqlStmt s(db.get(), "SELECT url, type, size, file FROM cache ORDER BY url");
    if (!s.ok()) return out;
    while (s.step() == SQLITE_ROW)
        out.push_back(readRow(s));
    return out;
}

std::optional<UrlCacheEntry> UrlCache::entry(std::string_view sourceUrl) {
    UrlStore::Connection db(false);
    SqlStmt s(db.get(), "SELECT url, type, size, file FROM cache WHERE url=?1");
    if (!s.ok()) return std::nullopt;
    s.bind(1, sourceUrl);
    if (s.step() != SQLITE_ROW) return std::nullopt;
    return readRow(s);
}

std::size_t UrlCache::infoSize(const UrlCacheEntry& entry) {
    // Each string gets one byte more for its terminating nul. A 9-byte URL and a 1-byte file name
    // give sizeof(UrlCacheEntry) + 10 + 2.
    return sizeof(UrlCacheEntry) + entry.sourceUrl.size() + 1 + entry.localFile.size() + 1;
}

std::uint64_t UrlCache::usedBytes() {
    UrlStore::Connection db(false);
    // COALESCE turns the NULL sum of an empty table into 0.
    SqlStmt s(db.get(), "SELECT COALESCE(SUM(size), 0) FROM cache");
    if (!s.ok() || s.step() != SQLITE_ROW) return 0;
    return static_cast<std::uint64_t>(s.integer(0));
}

bool UrlCache::deleteEntry(std::string_view sourceUrl) {
    UrlStore::Connection db(false);
    // RETURNING yields the deleted row's file name from the same statement; no row makes the first
    // step fail.
    SqlStmt s(db.get(), "DELETE FROM cache WHERE url=?1 RETURNING file");
    if (!s.ok()) return false;
    s.bind(1, sourceUrl);
    if (s.step() != SQLITE_ROW) return false;
    UrlCacheEntry gone;
    gone.localFile = s.text(0);
    // The file is removed only after the statement has finished.
    if (s.step() != SQLITE_DONE) return false;
    deleteLocalFile(gone.localFile);
    return true;
}

std::string UrlCache::localPath(const UrlCacheEntry& entry) {
    // The name is joined to the drive's host root.
    if (entry.localFile.empty() || !safeLocalName(entry.localFile)) return {};
    return Prefix::driveC() + "/" + entry.localFile;
}

}  // namespace cl::platform
