// The URL cache: what the browser keeps of each fetched URL (pages, images, cookies), one
// entry per source URL with type flags and an optional local file on the drive.
//
// Entries live in the table "cache" of UrlStore::databaseFile() (SQLite), so a test or a
// user can make real entries with addEntry() or with the sqlite3 tool:
//   cache(url TEXT PRIMARY KEY, type INTEGER, size INTEGER, file TEXT)
// "file" is relative to the drive root (drive_c), '/'-separated, empty when none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl::platform {

// Entry type flags: the bit values the cache entries carry.
inline constexpr std::uint32_t kNormalCacheEntry = 0x00000001;
inline constexpr std::uint32_t kStickyCacheEntry = 0x00000004;
inline constexpr std::uint32_t kSparseCacheEntry = 0x00010000;
inline constexpr std::uint32_t kCookieCacheEntry = 0x00100000;
inline constexpr std::uint32_t kUrlHistoryCacheEntry = 0x00200000;

struct UrlCacheEntry {
    std::string sourceUrl;
    std::uint32_t type = kNormalCacheEntry;
    std::uint64_t size = 0;  // bytes of the cached content
    std::string localFile;   // relative to the drive root; may be empty
    bool operator==(const UrlCacheEntry&) const = default;
};

class UrlCache {
  public:
    // Adds the entry or replaces the one with the same source URL. False when the store
    // cannot be written or the local file name leaves the drive (absolute, "..").
    static bool addEntry(const UrlCacheEntry& entry);

    // Every entry, ordered by source URL: a snapshot, so the caller may delete while walking.
    static std::vector<UrlCacheEntry> entries();
    // One entry by its exact source URL.
    static std::optional<UrlCacheEntry> entry(std::string_view sourceUrl);
    // Bytes an entry's description takes (URL, local file name and fixed fields): what a
    // caller holding entries in one buffer must reserve for it.
    static std::size_t infoSize(const UrlCacheEntry& entry);
    // Total content bytes of all entries.
    static std::uint64_t usedBytes();

    // Deletes the entry with this source URL and its local file. False when no such entry
    // exists or the store cannot be written. The file goes only when it lies inside the
    // cache's or the cookies' folders with no link on the way, and is never the store
    // itself; any other file, and one that cannot be removed, stays.
    static bool deleteEntry(std::string_view sourceUrl);

    // Full path of an entry's local file, empty when it has none or the name is refused.
    static std::string localPath(const UrlCacheEntry& entry);
};

}  // namespace cl::platform
