// The URL cache and history store on the drive, and the cache's file helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/urlcache/CacheFiles.h"
#include "platform/urlcache/UrlCache.h"
#include "platform/urlcache/UrlHistory.h"
#include "platform/urlcache/UrlStore.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using namespace cl::platform;

class UrlCacheTest : public cl::test::PrefixTest {};

void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(UrlCacheTest, EmptyStoreReadsEmptyAndIsNotCreatedByReads) {
    EXPECT_TRUE(UrlCache::entries().empty());
    EXPECT_TRUE(UrlHistory::entries().empty());
    EXPECT_EQ(UrlCache::usedBytes(), 0u);
    EXPECT_FALSE(UrlCache::deleteEntry("http://a/"));
    EXPECT_TRUE(UrlHistory::ClearHistory());
    EXPECT_FALSE(fs::exists(UrlStore::databaseFile()));
}

TEST_F(UrlCacheTest, EntriesEnumerateQueryAndDeleteBySourceUrl) {
    const std::string page =
        "Documents and Settings/u/Local Settings/Temporary Internet Files/x/p[1].htm";
    writeFile(Prefix::driveC() + "/" + page, "<html>");
    ASSERT_TRUE(UrlCache::addEntry({"http://b.example/p.htm", kNormalCacheEntry, 6, page}));
    ASSERT_TRUE(UrlCache::addEntry({"Cookie:u@a.example/", kCookieCacheEntry, 40, ""}));
    // Same URL again replaces the entry.
    ASSERT_TRUE(UrlCache::addEntry(
        {"http://b.example/p.htm", kNormalCacheEntry | kStickyCacheEntry, 7, page}));

    const auto all = UrlCache::entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].sourceUrl, "Cookie:u@a.example/");
    EXPECT_EQ(all[0].type, kCookieCacheEntry);
    EXPECT_EQ(all[1].type, kNormalCacheEntry | kStickyCacheEntry);
    EXPECT_EQ(UrlCache::usedBytes(), 47u);
    EXPECT_GT(UrlCache::infoSize(all[1]), all[1].sourceUrl.size() + all[1].localFile.size());
    EXPECT_EQ(UrlCache::localPath(all[1]), Prefix::driveC() + "/" + page);

    EXPECT_TRUE(UrlCache::deleteEntry("http://b.example/p.htm"));
    EXPECT_FALSE(fs::exists(Prefix::driveC() + "/" + page));  // its local file goes with it
    EXPECT_FALSE(UrlCache::entry("http://b.example/p.htm"));
    EXPECT_FALSE(UrlCache::deleteEntry("http://b.example/p.htm"));
    EXPECT_TRUE(UrlCache::entry("Cookie:u@a.example/"));
}

TEST_F(UrlCacheTest, LocalFileNamesThatLeaveTheDriveAreRefused) {
    for (const char* name : {"../outside.txt", "/etc/passwd", "a/../../b", "a//b", "a\\b", "./a"}) {
        EXPECT_FALSE(UrlCache::addEntry({"http://x/", kNormalCacheEntry, 0, name})) << name;
        EXPECT_EQ(UrlCache::localPath({"http://x/", kNormalCacheEntry, 0, name}), "") << name;
    }
    EXPECT_TRUE(UrlCache::entries().empty());
}

TEST_F(UrlCacheTest, HistoryCountsVisitsAndClears) {
    ASSERT_TRUE(UrlHistory::addVisit("http://a.example/", "A"));
    ASSERT_TRUE(UrlHistory::addVisit("http://a.example/"));
    ASSERT_TRUE(UrlHistory::addVisit("http://b.example/", "B"));
    auto h = UrlHistory::entries();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].title, "A");
    EXPECT_EQ(h[0].visits, 2u);
    ASSERT_TRUE(UrlCache::addEntry({"http://a.example/", kNormalCacheEntry, 1, ""}));
    EXPECT_TRUE(UrlHistory::ClearHistory());
    EXPECT_TRUE(UrlHistory::entries().empty());
    EXPECT_EQ(UrlCache::entries().size(), 1u);  // the cache is another store
}

TEST_F(UrlCacheTest, ZeroFileFromKeepsHeaderAndSize) {
    const std::string f = world_.dir() + "/index.dat";
    struct Case {
        std::size_t size;
        std::uint64_t offset;
    } cases[] = {{0, 64}, {10, 64}, {64, 64}, {65, 64}, {20065, 64}, {30000, 0}};
    for (const auto& c : cases) {
        writeFile(f, std::string(c.size, 'x'));
        EXPECT_TRUE(zeroFileFrom(f, c.offset, 10000)) << c.size;
        const auto got = readFile(f);
        ASSERT_TRUE(got);
        const std::size_t keep = std::min<std::size_t>(c.size, c.offset);
        EXPECT_EQ(*got, std::string(keep, 'x') + std::string(c.size - keep, '\0')) << c.size;
    }
    EXPECT_FALSE(zeroFileFrom(world_.dir() + "/missing.dat", 64, 10000));
    EXPECT_FALSE(fs::exists(world_.dir() + "/missing.dat"));
    // A link is never followed, so a planted index.dat cannot overwrite another file.
    writeFile(world_.dir() + "/victim", std::string(100, 'v'));
    fs::create_symlink(world_.dir() + "/victim", world_.dir() + "/link.dat");
    EXPECT_FALSE(zeroFileFrom(world_.dir() + "/link.dat", 64, 10000));
    EXPECT_EQ(*readFile(world_.dir() + "/victim"), std::string(100, 'v'));
}

TEST_F(UrlCacheTest, LockedFileIsInUseUntilReleased) {
    const std::string f = world_.dir() + "/live.dat";
    writeFile(f, "data");
    EXPECT_FALSE(fileInUse(f));
    {
        FileUseLock lock(f);
        ASSERT_TRUE(lock.locked());
        EXPECT_TRUE(fileInUse(f));
    }
    EXPECT_FALSE(fileInUse(f));
    EXPECT_FALSE(fileInUse(world_.dir() + "/missing"));
}

}  // namespace
