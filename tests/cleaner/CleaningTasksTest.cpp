// The cleaning tasks on a constructed drive and registry: each task removes its own traces
// and nothing else; the folder clean's rules (desktop.ini, read-only, index.dat, files in
// use, links); the cache split by type; dry runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "cleaner/CleaningTasks.h"
#include "cleaner/ProtectedStorage.h"
#include "core/RegDwordValue.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/security/Security.h"
#include "platform/urlcache/CacheFiles.h"
#include "platform/urlcache/UrlCache.h"
#include "tests/cleaner/TraceWorld.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using cl::cleaner::CleanOptions;
using cl::cleaner::Trace;
using cl::test::TraceWorld;

class CleaningTasksTest : public cl::test::PrefixTest {
  protected:
    // Writes values[i] to the DWORD setting named by kTaskSwitch[i] for all six switches in index
    // order; the case table below shows index 0 switching task 1, index 5 task 6.
    void setSwitches(const std::array<std::uint32_t, 6>& values) {
        for (int i = 0; i < 6; ++i)
            cl::core::RegDwordValue(cl::cleaner::kTaskSwitch[i]).Set(values[i]);
    }
};

// Joins the entries as "[x] " each, so an empty set gives an empty string; the brackets keep names
// with spaces readable in failure messages.
std::string show(const std::set<std::string>& s) {
    std::string out;
    for (const auto& x : s)
        out += "[" + x + "] ";
    return out;
}

// Switch settings against what remains afterwards.
TEST_F(CleaningTasksTest, EachTaskRemovesItsTracesAndNothingElse) {
    // Each row pairs the six switch values with the 1-based task numbers expected to run; for
    // example {1,0,1,0,1,0} runs tasks 1, 3 and 5, and the all-2 row runs none.
    struct Case {
        std::array<std::uint32_t, 6> switches;
        std::set<int> tasksRun;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, {}},
        {{1, 0, 0, 0, 0, 0}, {1}},
        {{0, 1, 0, 0, 0, 0}, {2}},
        {{0, 0, 1, 0, 0, 0}, {3}},
        {{0, 0, 0, 1, 0, 0}, {4}},
        {{0, 0, 0, 0, 1, 0}, {5}},
        {{0, 0, 0, 0, 0, 1}, {6}},
        {{1, 0, 1, 0, 1, 0}, {1, 3, 5}},
        {{2, 2, 2, 2, 2, 2}, {}},  // only exactly 1 switches a task on
        {{1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6}},
    };
    // Every row builds its own TempPrefix and TraceWorld so that removals from an earlier row
    // cannot make a later row pass. The expected set is all groups minus the groups of each task
    // run; for row {0,1,0,0,0,0} only groupsOfTask(2) is erased, so every other group, bystanders
    // included, must survive.
    for (const auto& c : cases) {
        cl::test::TempPrefix prefix;  // a fresh world per row
        TraceWorld world;
        // Guards the comparison below: if the fresh world were already missing a group, an
        // untouched group and a removed one would look alike.
        ASSERT_EQ(world.remaining(), TraceWorld::allGroups());
        setSwitches(c.switches);
        cl::cleaner::RunCleaningTasks();
        auto expected = TraceWorld::allGroups();
        for (int t : c.tasksRun)
            for (const auto& g : TraceWorld::groupsOfTask(t))
                expected.erase(g);
        const auto got = world.remaining();
        // The six switch values are streamed back to back, so row {1,0,1,0,1,0} prints as
        // "101010".
        EXPECT_EQ(got, expected) << "switches " << c.switches[0] << c.switches[1] << c.switches[2]
                                 << c.switches[3] << c.switches[4] << c.switches[5]
                                 << "\n remaining: " << show(got)
                                 << "\n expected:  " << show(expected);
    }
}

// No switch is set in this test, so the run depends on the switches' default state leaving every
// task off.
TEST_F(CleaningTasksTest, AllOffTouchesNothingOnTheDrive) {
    TraceWorld world;
    // Maps each regular file under drive C to its contents, or to "?" if it cannot be read.
    // Comparing the two snapshots catches deleted files, new files and changed contents such as a
    // wiped index file.
    const auto listing = [] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(cl::platform::Prefix::driveC()))
            if (e.is_regular_file())
                files[e.path()] = cl::platform::readFile(e.path()).value_or("?");
        return files;
    };
    const auto before = listing();
    cl::cleaner::RunCleaningTasks();
    EXPECT_EQ(listing(), before);
}

// With both flags false, desktop.ini is kept in the folder and in every subfolder, whatever the
// case of its name. Because this is not a history folder, index.dat is deleted there rather than
// wiped.
TEST_F(CleaningTasksTest, FolderCleanKeepsDesktopIniAtEveryDepthAndDeletesReadOnly) {
    TraceWorld world;
    const std::string f = TraceWorld::tempFolders[0];
    // A desktop.ini three levels down sits beside an ordinary file: only the file may go. The
    // folder "Gone" holds a single file, so it must vanish as a whole once that file is gone.
    TraceWorld::put(f + "\\Content.IE5\\Deep\\Deeper\\desktop.ini", "x");
    TraceWorld::put(f + "\\Content.IE5\\Deep\\Deeper\\x.htm", "x");
    TraceWorld::put(f + "\\Gone\\y.htm", "y");
    cl::cleaner::CleanFolder(f, false, false);
    const auto h = [&](const std::string& p) { return fs::exists(TraceWorld::host(f + p)); };
    EXPECT_TRUE(h("\\desktop.ini"));
    EXPECT_TRUE(h("\\Content.IE5\\Desktop.INI"));
    EXPECT_TRUE(h("\\Content.IE5\\Deep\\Deeper\\desktop.ini"));
    EXPECT_FALSE(h("\\Content.IE5\\Deep\\Deeper\\x.htm"));
    EXPECT_FALSE(h("\\Content.IE5\\RO"));  // read-only folder and its read-only file
    EXPECT_FALSE(h("\\Gone"));
    EXPECT_FALSE(h("\\index.dat"));  // outside history folders only deleted
    EXPECT_FALSE(h("\\page.htm"));

    // With the first flag set, desktop.ini goes too and the tree empties.
    cl::cleaner::CleanFolder(f, true, false);
    // With the first flag set, desktop.ini is removed as well, so nothing at all may remain in the
    // folder.
    EXPECT_TRUE(fs::is_empty(TraceWorld::host(f)));
}

// The third argument marks a history folder. There, an index.dat held in use is overwritten in
// place, keeping only its first 64 bytes. In a folder without that mark the same locked file is
// left exactly as it was.
TEST_F(CleaningTasksTest, IndexFileInUseIsWipedInHistoryButOnlyLeftElsewhere) {
    TraceWorld world;
    const std::string hist = TraceWorld::historyFolders[1];
    const std::string temp = TraceWorld::tempFolders[1];
    // At 20000 bytes the file is far longer than the 64-byte part that is kept, so a wipe shows in
    // the bytes that follow.
    const std::string big(20000, 'i');
    TraceWorld::put(hist + "\\History.IE5\\index.dat", big);
    TraceWorld::put(temp + "\\index.dat", big);
    // Both locks last until the end of the test, so each index.dat stays in use through both
    // cleans.
    cl::platform::FileUseLock liveHistory(TraceWorld::host(hist + "\\History.IE5\\index.dat"));
    cl::platform::FileUseLock liveCache(TraceWorld::host(temp + "\\index.dat"));
    ASSERT_TRUE(liveHistory.locked() && liveCache.locked());

    cl::cleaner::CleanFolder(hist, false, true);
    cl::cleaner::CleanFolder(temp, false, false);

    // The length is unchanged: 64 'i' bytes followed by 19936 zero bytes.
    EXPECT_EQ(cl::platform::readFile(TraceWorld::host(hist + "\\History.IE5\\index.dat")),
              std::string(64, 'i') + std::string(20000 - 64, '\0'));
    EXPECT_EQ(cl::platform::readFile(TraceWorld::host(temp + "\\index.dat")), big);
    EXPECT_FALSE(fs::exists(TraceWorld::host(hist + "\\index.dat")));  // not in use: deleted
    EXPECT_FALSE(fs::exists(TraceWorld::host(hist + "\\page.htm")));
}

TEST_F(CleaningTasksTest, LinksAreRemovedNeverFollowed) {
    TraceWorld world;
    // The precious folder lies outside the drive, so anything the clean does to it must come from
    // following a link.
    const std::string outside = world_.home() + "/precious";
    fs::create_directories(outside);
    cl::platform::writeFileAtomic(outside + "/index.dat", std::string(100, 'p'));
    const std::string hist = TraceWorld::historyFolders[0];
    // The history folder receives a directory link and a file link, both pointing outside. A
    // history clean wipes index files, so following the file link would overwrite the precious
    // bytes.
    fs::create_directory_symlink(outside, TraceWorld::host(hist) + "/linked");
    fs::remove(TraceWorld::host(hist + "\\index.dat"));
    fs::create_symlink(outside + "/index.dat", TraceWorld::host(hist) + "/index.dat");

    cl::cleaner::CleanFolder(hist, false, true);

    // symlink_status examines the link itself rather than its target, so this passes only if the
    // link entry is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(TraceWorld::host(hist) + "/linked")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(TraceWorld::host(hist) + "/index.dat")));
    // The target keeps all 100 'p' bytes: it was neither deleted through the directory link nor
    // wiped through the file link.
    EXPECT_EQ(cl::platform::readFile(outside + "/index.dat"), std::string(100, 'p'));
}

// A cleaned folder that is a link, or lies below one on the drive, is not walked at all (a
// dry run lists nothing there either); the mounts onto the browsers' folders are ours and
// may be links.
TEST_F(CleaningTasksTest, FoldersReachedThroughALinkAreLeft) {
    // In each case a Windows path at or above the cleaned folder is turned into a link. The field
    // below gives where the cleaned folder's files now sit inside the moved tree.
    const std::string user = cl::platform::Paths::profileDir();
    struct Case {
        const char* what;
        std::string linkAt;  // Windows path replaced by a link to the outside folder
        std::string cleaned;
        std::string below;  // where the outside files appear below the link
    } cases[] = {
        {"the folder itself", TraceWorld::cookieFolders[0], TraceWorld::cookieFolders[0], ""},
        {"a folder above it", user + "\\Local Settings", TraceWorld::tempFolders[0],
         "/Temporary Internet Files"},
        {"the user's folder", user, TraceWorld::cookieFolders[0], "/Cookies"},
    };
    for (const auto& c : cases) {
        cl::test::TempPrefix prefix;
        TraceWorld world;
        const std::string outside = prefix.dir() + "/outside";
        const std::string host = TraceWorld::host(c.linkAt);
        fs::create_directories(outside);
        // The real host folder moves outside and a directory link takes its place, so the cleaned
        // path now resolves through a link.
        fs::rename(host, outside + "/moved");
        fs::create_directory_symlink(outside + "/moved", host);
        // For "a folder above it", for example, the files end up in outside/moved/Temporary
        // Internet Files.
        const std::string files = outside + "/moved" + c.below;
        ASSERT_TRUE(fs::exists(files + "/page.htm")) << c.what;
        // The added index.dat makes any wipe done through the link visible as changed bytes.
        ASSERT_TRUE(cl::platform::writeFileAtomic(files + "/index.dat", std::string(100, 'p')));

        std::vector<std::string> listed;
        CleanOptions o;
        o.onTrace = [&](const Trace& t) { listed.push_back(t.name); };
        // A dry run, then a real run, both using the same callback. The listed vector accumulates
        // across both runs and the direct wipe below, so a single trace from any of them fails the
        // check.
        for (const bool dry : {true, false}) {
            o.dryRun = dry;
            cl::cleaner::CleanFolder(c.cleaned, false, true, o);
        }
        // Calling the wipe directly must refuse the linked folder too, not only the folder clean.
        cl::cleaner::WipeIndexFile(c.cleaned, "index.dat");
        EXPECT_EQ(listed, std::vector<std::string>{}) << c.what;
        EXPECT_TRUE(fs::exists(files + "/page.htm")) << c.what;
        EXPECT_TRUE(fs::exists(files + "/Content.IE5/A1B2/logo[1].gif")) << c.what;
        EXPECT_EQ(cl::platform::readFile(files + "/index.dat"), std::string(100, 'p')) << c.what;
    }

    // The Firefox mount's folder may itself be a link (Firefox's own folder moved elsewhere).
    cl::test::TempPrefix prefix;
    // A fresh prefix without a TraceWorld, where the Firefox folder under HOME is itself a link to
    // another place. Cleaning cache2 through the Windows path must still remove the entry, so that
    // link is followed.
    const std::string real = prefix.dir() + "/firefox-elsewhere";
    fs::create_directories(real + "/p.default/cache2");
    ASSERT_TRUE(cl::platform::writeFileAtomic(real + "/p.default/cache2/entry", "c"));
    fs::create_directories(prefix.home() + "/.mozilla");
    fs::create_directory_symlink(real, prefix.home() + "/.mozilla/firefox");
    cl::cleaner::CleanFolder(
        user + "\\Application Data\\Mozilla\\Firefox\\Profiles\\p.default\\cache2", false, false);
    EXPECT_FALSE(fs::exists(real + "/p.default/cache2/entry"));
}

// Only what was done is reported: an index file that is a link is removed as a link, never
// overwritten nor reported as wiped; one too short to hold more than its header is not wiped.
TEST_F(CleaningTasksTest, RefusedIndexWipesAreNotReported) {
    // Two index files: one is a link to a file outside the folder, the other is only 64 bytes
    // long, so it holds nothing beyond its header.
    TraceWorld world;
    const std::string hist = TraceWorld::historyFolders[0];
    const std::string outside = world_.dir() + "/outside.dat";
    ASSERT_TRUE(cl::platform::writeFileAtomic(outside, std::string(100, 'o')));
    fs::remove(TraceWorld::host(hist + "\\index.dat"));
    fs::create_symlink(outside, TraceWorld::host(hist + "\\index.dat"));
    TraceWorld::put(hist + "\\Short\\index.dat", std::string(64, 's'));
    // Both the dry run and the real run sort traces by kind. Neither may report an IndexWipe, and
    // both must report removing the linked index.dat under its host path. The dry run comes first,
    // so the link still exists when it is listed.
    for (const bool dry : {true, false}) {
        std::vector<std::string> wiped, removed;
        CleanOptions o;
        o.dryRun = dry;
        o.onTrace = [&](const Trace& t) {
            (t.kind == Trace::Kind::IndexWipe ? wiped : removed).push_back(t.name);
        };
        cl::cleaner::CleanFolder(hist, false, true, o);
        EXPECT_EQ(wiped, std::vector<std::string>{}) << dry;
        EXPECT_NE(std::find(removed.begin(), removed.end(), TraceWorld::host(hist) + "/index.dat"),
                  removed.end())
            << dry;
    }
    // The link's target keeps its 100 'o' bytes and the link itself is gone.
    EXPECT_EQ(cl::platform::readFile(outside), std::string(100, 'o'));
    EXPECT_FALSE(fs::exists(fs::symlink_status(TraceWorld::host(hist + "\\index.dat"))));
}

TEST_F(CleaningTasksTest, NamesWithBackslashesOrDotsStayNames) {
    TraceWorld world;
    // A cookie file named like a Windows path back to the user's documents.
    const std::string cookies = TraceWorld::host(TraceWorld::cookieFolders[0]);
    // On the host, only "/" separates path parts, so each of these is a single file name inside
    // the cookie folder that merely contains backslashes and "..".
    cl::platform::writeFileAtomic(cookies + "/..\\My Documents\\keep.txt", "c");
    cl::platform::writeFileAtomic(cookies + "/..\\..\\My Documents\\keep.txt", "c");
    cl::cleaner::CleanFolder(TraceWorld::cookieFolders[0], false, false);
    // Removing these oddly named files must not reach the bystanders group elsewhere on the drive.
    EXPECT_TRUE(world.remaining().contains("bystanders"));
    EXPECT_FALSE(fs::exists(cookies + "/..\\My Documents\\keep.txt"));
    EXPECT_FALSE(fs::exists(cookies + "/..\\..\\My Documents\\keep.txt"));
}

TEST_F(CleaningTasksTest, CacheEntriesAreSeparatedByTheCookieFlag) {
    using cl::platform::UrlCache;
    // Four entries: normal, sparse, cookie, and cookie combined with sticky. The entries are later
    // expected back in the order they were added.
    UrlCache::addEntry({"http://a/", cl::platform::kNormalCacheEntry, 1, ""});
    UrlCache::addEntry({"http://b/", cl::platform::kSparseCacheEntry, 1, ""});
    UrlCache::addEntry({"Cookie:u@a/", cl::platform::kCookieCacheEntry, 1, ""});
    UrlCache::addEntry(
        {"Cookie:u@b/", cl::platform::kCookieCacheEntry | cl::platform::kStickyCacheEntry, 1, ""});
    const auto urls = [] {
        std::vector<std::string> out;
        for (const auto& e : UrlCache::entries())
            out.push_back(e.sourceUrl);
        return out;
    };
    // With true, both entries carrying the cookie flag go, the sticky one included, and the two
    // others remain.
    cl::cleaner::DeleteCacheEntries(true);
    EXPECT_EQ(urls(), (std::vector<std::string>{"http://a/", "http://b/"}));
    // A cookie entry is added back; with false, both non-cookie entries are removed and only the
    // cookie is left.
    UrlCache::addEntry({"Cookie:u@a/", cl::platform::kCookieCacheEntry, 1, ""});
    cl::cleaner::DeleteCacheEntries(false);
    EXPECT_EQ(urls(), (std::vector<std::string>{"Cookie:u@a/"}));
}

// With every task switched on, the dry run reports a count per trace kind while leaving every
// group in place.
TEST_F(CleaningTasksTest, DryRunReportsEveryTraceAndRemovesNothing) {
    TraceWorld world;
    setSwitches({1, 1, 1, 1, 1, 1});
    std::map<Trace::Kind, int> dry;
    CleanOptions o;
    o.dryRun = true;
    o.onTrace = [&](const Trace& t) { ++dry[t.kind]; };
    cl::cleaner::RunCleaningTasks(o);
    EXPECT_EQ(world.remaining(), TraceWorld::allGroups());
    // These fixed counts follow from the traces TraceWorld builds.
    EXPECT_EQ(dry[Trace::Kind::HistoryPage], 2);
    EXPECT_EQ(dry[Trace::Kind::CacheEntry], 4);
    EXPECT_EQ(dry[Trace::Kind::RegistryKey], 4);  // typed URLs, two storage keys, IntelliForms
    EXPECT_EQ(dry[Trace::Kind::IndexWipe], 3);

    // The real run reports the same traces, but for the cache entries' own files, which go
    // with their entries before the folders are cleaned.
    std::map<Trace::Kind, int> done;
    o.dryRun = false;
    o.onTrace = [&](const Trace& t) { ++done[t.kind]; };
    cl::cleaner::RunCleaningTasks(o);
    // The real run reports two fewer File traces than the dry run. Once File is erased from both
    // maps, every other kind must match the dry run count for count.
    EXPECT_EQ(done[Trace::Kind::File], dry[Trace::Kind::File] - 2);
    done.erase(Trace::Kind::File);
    dry.erase(Trace::Kind::File);
    EXPECT_EQ(done, dry);
    // After the real run only the bystanders group remains.
    EXPECT_EQ(world.remaining(), std::set<std::string>{"bystanders"});
}

TEST_F(CleaningTasksTest, TwoRunsAtOnceLeaveOnlyTheBystanders) {
    // Clean now on the window thread while the worker cleans: the second finds less to do.
    TraceWorld world;
    setSwitches({1, 1, 1, 1, 1, 1});
    // The second run starts before this thread's run, so the two overlap. Only the end state is
    // checked, after join.
    std::thread other([] { cl::cleaner::RunCleaningTasks(); });
    cl::cleaner::RunCleaningTasks();
    other.join();
    EXPECT_EQ(world.remaining(), std::set<std::string>{"bystanders"});
}

// Stop is requested before the run begins, so the run must end before its first step and every
// group must remain.
TEST_F(CleaningTasksTest, StopEndsTheRunBetweenSteps) {
    TraceWorld world;
    setSwitches({1, 1, 1, 1, 1, 1});
    cl::core::StopToken stop;
    stop.requestStop();
    CleanOptions o;
    o.stop = &stop;
    cl::cleaner::RunCleaningTasks(o);
    EXPECT_EQ(world.remaining(), TraceWorld::allGroups());
}

TEST(UserSidTextTest, FormatsAuthorityAndSubAuthorities) {
    using cl::platform::Sid;
    // Each case pairs an authority and its sub-authorities with the expected text, "S-1-", then
    // the authority, then each sub-authority joined by "-".
    struct Case {
        Sid sid;
        const char* text;
    } cases[] = {
        {{22, {1, 1000}}, "S-1-22-1-1000"},
        {{5, {18}}, "S-1-5-18"},
        {{5, {21, 1, 2, 4294967295u}}, "S-1-5-21-1-2-4294967295"},
        {{0x0100, {}}, "S-1-0"},  // only the authority's last byte counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(cl::cleaner::UserSidText(c.sid), c.text);
    // With no argument, the text must equal the current user's SID text.
    EXPECT_EQ(cl::cleaner::UserSidText(), Sid::currentUser().text());
}

// The user's protected storage refuses deletion until the task opens it to the user.
class FormDataTest : public CleaningTasksTest {
  protected:
    using Hive = cl::platform::Hive;
    using Security = cl::platform::Security;
    using PS = cl::cleaner::ProtectedStorage;
    // Switches on the fifth task (index 4) and writes one value under the user's protected-storage
    // data item and one under the machine key, so both keys exist before each test.
    void SetUp() override {
        cl::core::RegDwordValue(cl::cleaner::kTaskSwitch[4]).Set(1);
        const std::string data = PS::userKey() + "\\" + PS::kDataKey + "\\item";
        cl::platform::Registry::setValue(Hive::CurrentUser, data, "v", cl::platform::kRegBinary,
                                         "s");
        cl::platform::Registry::setValue(Hive::LocalMachine, PS::machineKey(), "v",
                                         cl::platform::kRegBinary, "s");
    }
    // An access list for everyone that refuses deletion but grants all other key access, so that
    // the tree cannot be deleted as found.
    static std::vector<cl::platform::Ace> denyDelete() {
        return {{false, 3, cl::platform::kAccessDelete, cl::platform::Sid::everyone()},
                {true, 3, cl::platform::kKeyAllAccess, cl::platform::Sid::everyone()}};
    }
};

// The list is set on both the user key and its item. After the run, the user key and the machine
// key are gone, while the provider key above them is kept.
TEST_F(FormDataTest, AccessListsAreReplacedThenTheKeyDeleted) {
    const std::string item = PS::userKey() + "\\" + PS::kDataKey + "\\item";
    ASSERT_TRUE(Security::setAccessList(Hive::CurrentUser, PS::userKey(), denyDelete()));
    ASSERT_TRUE(Security::setAccessList(Hive::CurrentUser, item, denyDelete()));
    ASSERT_FALSE(Security::deleteKeyTree(Hive::CurrentUser, PS::userKey()));  // as found
    cl::cleaner::RunCleaningTasks();
    EXPECT_FALSE(cl::platform::Registry::keyExists(Hive::CurrentUser, PS::userKey()));
    EXPECT_FALSE(cl::platform::Registry::keyExists(Hive::LocalMachine, PS::machineKey()));
    EXPECT_TRUE(cl::platform::Registry::keyExists(Hive::CurrentUser, PS::kProviderKey));
}

// The run cannot open or change this key, so the user key must keep the exact security it was
// given. The machine key must still be deleted.
TEST_F(FormDataTest, KeyThatCannotBeOpenedStaysAsItWasButMachineKeyGoes) {
    // Owned by the system with an empty list: the user may not change it.
    cl::platform::KeySecurity locked;
    locked.owner = cl::platform::Sid::localSystem();
    locked.dacl = std::vector<cl::platform::Ace>{};
    ASSERT_TRUE(Security::setKeySecurity(Hive::CurrentUser, PS::userKey(), locked));
    cl::cleaner::RunCleaningTasks();
    EXPECT_TRUE(cl::platform::Registry::keyExists(Hive::CurrentUser, PS::userKey()));
    EXPECT_EQ(Security::keySecurity(Hive::CurrentUser, PS::userKey()), locked);
    EXPECT_FALSE(cl::platform::Registry::keyExists(Hive::LocalMachine, PS::machineKey()));
}

// With no keys for this user, the registry's change counter must not move, and another SID's key
// under the provider stays.
TEST_F(FormDataTest, NoKeysForThisUserIsANoOp) {
    cl::platform::Registry::deleteTree(Hive::CurrentUser, PS::userKey());
    cl::platform::Registry::deleteTree(Hive::LocalMachine, PS::machineKey());
    const std::string other = std::string(PS::kProviderKey) + "\\S-1-5-21-9-9-9-500";
    cl::platform::Registry::setValue(Hive::CurrentUser, other, "v", cl::platform::kRegBinary, "s");
    const auto before = cl::platform::Registry::changeCounter();
    cl::cleaner::RunCleaningTasks();
    EXPECT_EQ(cl::platform::Registry::changeCounter(), before);
    EXPECT_TRUE(cl::platform::Registry::keyExists(Hive::CurrentUser, other));
}

}  // namespace
