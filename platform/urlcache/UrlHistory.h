// The URL history: the list of visited pages that the browser's history view shows. Kept in
// the table "history" of UrlStore::databaseFile():
//   history(url TEXT PRIMARY KEY, title TEXT, visits INTEGER, last INTEGER)
// ("last" is the time of the last visit, seconds since 1970).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cl::platform {

struct UrlHistoryEntry {
    std::string url;
    std::string title;
    std::uint32_t visits = 0;
    std::int64_t lastVisit = 0;
};

class UrlHistory {
  public:
    // Records a visit (adds the page or counts one more visit). False when the store fails.
    static bool addVisit(std::string_view url, std::string_view title = {});
    // Every page, ordered by URL.
    static std::vector<UrlHistoryEntry> entries();
    // Empties the history. False only when the store exists but cannot be written.
    static bool ClearHistory();
};

}  // namespace cl::platform
