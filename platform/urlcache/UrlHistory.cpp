/*
 * Records page visits in the history table and reads or empties it through UrlStore connections. A
 * visit is one upsert statement, so a new page and a repeated visit take the same path.
 */
#include "platform/urlcache/UrlHistory.h"

#include <ctime>

#include "platform/base/SqlStmt.h"
#include "platform/urlcache/UrlStore.h"

namespace cl::platform {

bool UrlHistory::addVisit(std::string_view url, std::string_view title) {
    if (url.empty()) return false;
    UrlStore::Connection db(true);
    SqlStmt s(db.get(),
              "INSERT INTO history(url, title, visits, last) VALUES(?1, ?2, 1, ?3) "
              "ON CONFLICT(url) DO UPDATE SET visits = visits + 1, last = ?3, "
              "title = CASE WHEN ?2 = '' THEN title ELSE ?2 END");
    if (!s.ok()) return false;
    s.bind(1, url);
    s.bind(2, title);
    // The visit time in seconds since 1970.
    s.bind(3, static_cast<std::int64_t>(std::time(nullptr)));
    return s.step() == SQLITE_DONE;
}

std::vector<UrlHistoryEntry> UrlHistory::entries() {
    std::vector<UrlHistoryEntry> out;
    UrlStore::Connection db(false);
    // Reading opens the store without creating it.
    SqlStmt s(db.get(), "SELECT url, title, visits, last FROM history ORDER BY url");
    if (!s.ok()) return out;
    while (s.step() == SQLITE_ROW)
        out.push_back(
            {s.text(0), s.text(1), static_cast<std::uint32_t>(s.integer(2)), s.integer(3)});
    return out;
}

bool UrlHistory::ClearHistory() {
    UrlStore::Connection db(false);
    if (!db) return true;  // nothing was ever recorded
    SqlStmt s(db.get(), "DELETE FROM history");
    return s.ok() && s.step() == SQLITE_DONE;
}

}  // namespace cl::platform
