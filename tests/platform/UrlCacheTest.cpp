// The URL cache and history store on the drive, and the cache's file helpers.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/paths/Paths.h"
#include "platform/urlcache/CacheFiles.h"
#include "platform/urlcache/UrlCache.h"
#include "platform/urlcache/UrlHistory.h"
#include "platform/urlcache/UrlStore.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using namespace cl::platform;

// Adds nothing to PrefixTest, which gives world_ and the prefix paths used below.
class UrlCacheTest : public cl::test::PrefixTest {};

// Creates the parent folders and truncates any existing file. Errors are not reported.
void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads, a delete of an absent URL and a clear of empty history all run on an empty prefix. None
// of them may create the database file, and the clear still succeeds.
TEST_F(UrlCacheTest, EmptyStoreReadsEmptyAndIsNotCreatedByReads) {
    EXPECT_TRUE(UrlCache::entries().empty());
    EXPECT_TRUE(UrlHistory::entries().empty());
    EXPECT_EQ(UrlCache::usedBytes(), 0u);
    EXPECT_FALSE(UrlCache::deleteEntry("http://a/"));
    EXPECT_TRUE(UrlHistory::ClearHistory());
    EXPECT_FALSE(fs::exists(UrlStore::databaseFile()));
}

TEST_F(UrlCacheTest, EntriesEnumerateQueryAndDeleteBySourceUrl) {
    const std::string page = "Documents and Settings/" + Paths::userName() +
                             "/Local Settings/Temporary Internet Files/x/p[1].htm";
    writeFile(Prefix::driveC() + "/" + page, "<html>");
    // The fields are URL, type flags, size and drive-relative local file. "<html>" is 6 bytes
    // long.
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
    // This is 40 for the cookie plus 7 for the replaced entry. The earlier size 6 no longer
    // counts, so the total is not 53.
    EXPECT_EQ(UrlCache::usedBytes(), 47u);
    // The info size covers more than the two strings alone.
    EXPECT_GT(UrlCache::infoSize(all[1]), all[1].sourceUrl.size() + all[1].localFile.size());
    EXPECT_EQ(UrlCache::localPath(all[1]), Prefix::driveC() + "/" + page);

    EXPECT_TRUE(UrlCache::deleteEntry("http://b.example/p.htm"));
    // The entry's local file is removed along with it.
    EXPECT_FALSE(fs::exists(Prefix::driveC() + "/" + page));  // its local file goes with it
    EXPECT_FALSE(UrlCache::entry("http://b.example/p.htm"));
    // A second delete of the same URL finds nothing and returns false.
    EXPECT_FALSE(UrlCache::deleteEntry("http://b.example/p.htm"));
    EXPECT_TRUE(UrlCache::entry("Cookie:u@a.example/"));
}

TEST_F(UrlCacheTest, LocalFileNamesThatLeaveTheDriveAreRefused) {
    // These are absolute names, names that climb with "..", names with an empty part, a backslash,
    // or a "./" part. addEntry refuses each, and localPath gives "".
    for (const char* name : {"../outside.txt", "/etc/passwd", "a/../../b", "a//b", "a\\b", "./a"}) {
        EXPECT_FALSE(UrlCache::addEntry({"http://x/", kNormalCacheEntry, 0, name})) << name;
        EXPECT_EQ(UrlCache::localPath({"http://x/", kNormalCacheEntry, 0, name}), "") << name;
    }
    EXPECT_TRUE(UrlCache::entries().empty());
}

// An entry's file is deleted only inside the cache's and the cookies' folders, reached without
// a link, and never when it is the store: an entry naming the store once wiped every entry.
TEST_F(UrlCacheTest, EntryFilesOutsideTheCacheFoldersStay) {
    // The special folders have to exist before links can be made inside them below.
    Paths::ensureDriveFolders();
    const std::string drive = Prefix::driveC();
    // Turns a Windows path into its host path, then into a path relative to driveC(), the form
    // entries store.
    const auto rel = [&](const std::string& windowsPath) {
        return fs::path(Paths::toHost(windowsPath)).lexically_relative(drive).string();
    };
    const std::string cache = *Paths::specialFolder(SpecialFolder::TemporaryInternetFiles);
    const std::string cookies = *Paths::specialFolder(SpecialFolder::Cookies);
    const std::string outside = world_.dir() + "/outside";
    writeFile(outside + "/x.htm", "precious");
    // The entry with an empty file name creates the store. It has to survive every delete below,
    // which shows the store itself was not removed.
    ASSERT_TRUE(UrlCache::addEntry({"http://keep/", kNormalCacheEntry, 1, ""}));
    const std::string store = UrlStore::databaseFile();
    ASSERT_TRUE(fs::exists(store));
    // A folder link inside the cache and a file link inside cookies, both pointing to outside.
    fs::create_directory_symlink(outside, Paths::toHost(cache) + "/linked");
    fs::create_symlink(outside + "/x.htm", Paths::toHost(cookies) + "/u@x[1].txt");
    writeFile(Paths::toHost(Paths::profileDir() + "\\My Documents\\letter.txt"), "mine");
    struct Case {
        const char* what;
        std::string file;      // drive-relative, as entries name their files
        std::string hostFile;  // what must stay
    } cases[] = {
        {"the store", fs::path(store).lexically_relative(drive), store},
        {"a document", rel(Paths::profileDir() + "\\My Documents\\letter.txt"),
         Paths::toHost(Paths::profileDir() + "\\My Documents\\letter.txt")},
        {"through a linked folder", rel(cache) + "/linked/x.htm", outside + "/x.htm"},
        {"a link itself", rel(cookies) + "/u@x[1].txt", Paths::toHost(cookies) + "/u@x[1].txt"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(UrlCache::addEntry({"http://gone/", kNormalCacheEntry, 1, c.file})) << c.what;
        EXPECT_TRUE(UrlCache::deleteEntry("http://gone/")) << c.what;
        // symlink_status, so a link that remains counts as existing even if it is not followed.
        EXPECT_TRUE(fs::exists(fs::symlink_status(c.hostFile))) << c.what;
        EXPECT_TRUE(UrlCache::entry("http://keep/")) << c.what;
    }
    EXPECT_EQ(readFile(outside + "/x.htm"), "precious");
    // Inside the folders, in any case the entry spells them, the file goes.
    for (const std::string& folder : {cache, cookies, Paths::tempDir() + "Cookies"}) {
        const std::string file = Paths::toHost(folder) + "/sub/page[1].htm";
        writeFile(file, "x");
        std::string name = rel(folder) + "/sub/page[1].htm";
        // The whole name is lower-cased, so it spells the folders differently from the disk. The
        // delete must still match them.
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        ASSERT_TRUE(UrlCache::addEntry({"http://gone/", kNormalCacheEntry, 1, name}));
        EXPECT_TRUE(UrlCache::deleteEntry("http://gone/"));
        EXPECT_FALSE(fs::exists(file)) << folder;
    }
}

// The store lives where the drive's Windows folder is, whatever its case: one folder, not two.
TEST_F(UrlCacheTest, OneSpellingOfTheWindowsFolder) {
    Paths::ensureDriveFolders();
    ASSERT_TRUE(UrlCache::addEntry({"http://a/", kNormalCacheEntry, 1, ""}));
    // The store sits in the host path of windowsDir(), under system32.
    const std::string windows = Paths::toHost(Paths::windowsDir());
    EXPECT_EQ(UrlStore::databaseFile(), windows + "/system32/urlcache.db");
    EXPECT_TRUE(fs::exists(UrlStore::databaseFile()));
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(Prefix::driveC()))
        top.push_back(e.path().filename());
    // Exactly one top-level name under driveC() equals "windows" ignoring case, so no second
    // spelling was created.
    EXPECT_EQ(std::count_if(top.begin(), top.end(),
                            [](const std::string& n) {
                                return n.size() == 7 && ::strcasecmp(n.c_str(), "windows") == 0;
                            }),
              1);

    // A store an earlier version left under the lower-case spelling is taken over.
    const std::string old = Prefix::driveC() + "/windows/system32/urlcache.db";
    fs::create_directories(fs::path(old).parent_path());
    // The store is moved to the lower-case path. The next read must find its single entry and move
    // it out of there.
    fs::rename(UrlStore::databaseFile(), old);
    EXPECT_EQ(UrlCache::entries().size(), 1u);
    EXPECT_FALSE(fs::exists(old));
}

TEST_F(UrlCacheTest, HistoryCountsVisitsAndClears) {
    ASSERT_TRUE(UrlHistory::addVisit("http://a.example/", "A"));
    // A visit without a title keeps the title "A" and raises the count to 2.
    ASSERT_TRUE(UrlHistory::addVisit("http://a.example/"));
    ASSERT_TRUE(UrlHistory::addVisit("http://b.example/", "B"));
    auto h = UrlHistory::entries();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].title, "A");
    EXPECT_EQ(h[0].visits, 2u);
    ASSERT_TRUE(UrlCache::addEntry({"http://a.example/", kNormalCacheEntry, 1, ""}));
    EXPECT_TRUE(UrlHistory::ClearHistory());
    EXPECT_TRUE(UrlHistory::entries().empty());
    // Clearing history leaves the cache entry added above.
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
    // A missing file gives false and is not created.
    EXPECT_FALSE(zeroFileFrom(world_.dir() + "/missing.dat", 64, 10000));
    EXPECT_FALSE(fs::exists(world_.dir() + "/missing.dat"));
    // A link is never followed, so a planted index.dat cannot overwrite another file.
    writeFile(world_.dir() + "/victim", std::string(100, 'v'));
    fs::create_symlink(world_.dir() + "/victim", world_.dir() + "/link.dat");
    // The link is refused and the file it points to keeps its 100 bytes.
    EXPECT_FALSE(zeroFileFrom(world_.dir() + "/link.dat", 64, 10000));
    EXPECT_EQ(*readFile(world_.dir() + "/victim"), std::string(100, 'v'));
}

TEST_F(UrlCacheTest, LockedFileIsInUseUntilReleased) {
    const std::string f = world_.dir() + "/live.dat";
    writeFile(f, "data");
    EXPECT_FALSE(fileInUse(f));
    {
        // The file counts as in use only while lock lives. After the block it is free again, and a
        // missing file is never in use.
        FileUseLock lock(f);
        ASSERT_TRUE(lock.locked());
        EXPECT_TRUE(fileInUse(f));
    }
    EXPECT_FALSE(fileInUse(f));
    EXPECT_FALSE(fileInUse(world_.dir() + "/missing"));
}

}  // namespace
