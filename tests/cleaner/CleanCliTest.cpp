// cloakline-cli clean on a constructed world: --dry-run lists and keeps, clean removes what
// the switches name.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/paths/Paths.h"
#include "tests/cleaner/TraceWorld.h"
#include "tests/support/Cli.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace settings = cl::core::settings;
using cl::test::TraceWorld;

// cli runs cloakline-cli with the given arguments and returns its exit code, stdout and stderr.
class CleanCliTest : public cl::test::PrefixTest {
  protected:
    static cl::test::RunResult cli(std::vector<std::string> args) {
        return cl::test::runCli(std::move(args));
    }
};

TEST_F(CleanCliTest, DryRunListsAndCleanRemoves) {
    TraceWorld world;
    // Two task switches turned on through the settings store, which the CLI reads.
    cl::core::RegDwordValue(settings::kIClean2).Set(1);
    cl::core::RegDwordValue(settings::kIClean4).Set(1);

    auto r = cli({"clean", "--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.out.find("would remove key: HKCU\\Software\\Microsoft\\Internet Explorer\\TypedURLs\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("would remove cache entry: Cookie:user@shop.example/\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("http://shop.example/cart"), std::string::npos);  // a page entry
    EXPECT_NE(r.out.find("nothing was removed"), std::string::npos);
    // The dry run left every group of traces in the world.
    EXPECT_EQ(world.remaining(), TraceWorld::allGroups());

    r = cli({"clean"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("removed key: HKCU\\Software\\Microsoft\\Internet Explorer\\TypedURLs\n"),
              std::string::npos)
        << r.out;
    // What must remain is every group except those of the two tasks switched on.
    auto expected = TraceWorld::allGroups();
    for (int t : {2, 4})
        for (const auto& g : TraceWorld::groupsOfTask(t))
            expected.erase(g);
    EXPECT_EQ(world.remaining(), expected);
}

// Only what was removed is reported: an index file that is a link is removed as a link, not
// reported as wiped, and a folder reached through a link is neither listed nor cleaned.
TEST_F(CleanCliTest, ReportsOnlyWhatWasRemoved) {
    TraceWorld world;
    cl::core::RegDwordValue(settings::kIClean1).Set(1);
    cl::core::RegDwordValue(settings::kIClean4).Set(1);
    const std::string outside = world_.dir() + "/outside";
    std::filesystem::create_directories(outside + "/cookies");
    TraceWorld::put(outside + "/cookies/me@bank[1].txt", "session");
    TraceWorld::put(outside + "/index.dat", std::string(100, 'o'));
    // The first history folder's index.dat becomes a link to a file outside, and the second cookie
    // folder becomes a link to a folder outside.
    const std::string hist = TraceWorld::host(TraceWorld::historyFolders[0]);
    std::filesystem::remove(hist + "/index.dat");
    std::filesystem::create_symlink(outside + "/index.dat", hist + "/index.dat");
    const std::string cookies = TraceWorld::host(TraceWorld::cookieFolders[1]);
    std::filesystem::remove_all(cookies);
    std::filesystem::create_directory_symlink(outside + "/cookies", cookies);
    // The empty string runs a plain clean: *dry is then the terminating zero, so the argument list
    // is just "clean".
    for (const char* dry : {"--dry-run", ""}) {
        const auto r =
            cli(*dry ? std::vector<std::string>{"clean", dry} : std::vector<std::string>{"clean"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.find("index wipe: " + hist + "/index.dat"), std::string::npos) << r.out;
        // The link itself is listed as a file to remove, never as an index to wipe.
        EXPECT_NE(r.out.find("file: " + hist + "/index.dat\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("me@bank"), std::string::npos) << r.out;
    }
    // Neither link target was changed, in either run.
    EXPECT_EQ(cl::platform::readFile(outside + "/index.dat"), std::string(100, 'o'));
    EXPECT_TRUE(std::filesystem::exists(outside + "/cookies/me@bank[1].txt"));
}

// The browsers' report: the same lines for a dry run and a clean, under their own heading.
TEST_F(CleanCliTest, DryRunAndCleanPrintTheSameBrowserReport) {
    // Builds a Chromium profile with the given cookie rows and returns its folder, or an empty
    // string on failure.
    const std::string profile =
        TraceWorld::chromiumProfileWithCookies(world_.home(), "('a.test','s','1')");
    ASSERT_FALSE(profile.empty());
    // Here kIClean4 brings the cookies task and kIClean5 form entries, whose Web Data this profile
    // lacks.
    cl::core::RegDwordValue(settings::kIClean4).Set(1);
    cl::core::RegDwordValue(settings::kIClean5).Set(1);
    // The browser lines are indented two spaces under their heading.
    const std::string lines = "  Chromium \"Default\": cookies: 1; skipped: Web Data is missing\n";
    auto r = cli({"clean", "--dry-run"});
    EXPECT_NE(r.out.find("Browsers, would remove:\n" + lines), std::string::npos) << r.out;
    r = cli({"clean"});
    EXPECT_NE(r.out.find("Browsers, removed:\n" + lines), std::string::npos) << r.out;
    // A second clean finds the cookie gone and reports a count of 0.
    r = cli({"clean"});
    EXPECT_NE(r.out.find("Chromium \"Default\": cookies: 0;"), std::string::npos) << r.out;
}

// One total over the store and the browsers; a reason that several tasks met, once; and a
// clean that left traces behind ends with 1 (a missing database leaves none).
TEST_F(CleanCliTest, OneTotalEachReasonOnceAndAFailureWhenTracesWereLeft) {
    TraceWorld world;
    const std::string profile = TraceWorld::chromiumProfileWithCookies(
        world_.home(), "('a.test','s','1'),('b.test','t','2')");
    ASSERT_FALSE(profile.empty());
    const std::string cache = world_.home() + "/.cache/chromium/Default/Cache";
    std::filesystem::create_directories(cache);
    TraceWorld::put(cache + "/f_000001", std::string(100, 'c'));
    // Both history tasks meet History, here a link.
    TraceWorld::put(world_.dir() + "/History", "not the user's history");
    // Both history tasks (kIClean1 and kIClean2) meet this History link, yet the reason must
    // appear once in the line.
    std::filesystem::create_symlink(world_.dir() + "/History", profile + "/History");
    for (const char* sw :
         {settings::kIClean1, settings::kIClean2, settings::kIClean3, settings::kIClean4})
        cl::core::RegDwordValue(sw).Set(1);
    const std::string line =
        "  Chromium \"Default\": cache: 100 bytes, cookies: 2; skipped: History is not a plain "
        "file\n";
    // The store's traces are listed one a line; the browser's are 2 rows and 1 file.
    const auto listed = [](const std::string& out, const std::string& verb) {
        std::size_t n = 0;
        for (auto at = out.find("\n" + verb + " "); at != std::string::npos;
             at = out.find("\n" + verb + " ", at + 1))
            ++n;
        return n + (out.rfind(verb + " ", 0) == 0);
    };
    auto r = cli({"clean", "--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    // The total is the store's listed lines plus 3: the two cookie rows and the one cache file.
    EXPECT_NE(r.out.find(std::to_string(listed(r.out, "would remove") + 3) +
                         " trace(s) would be removed; nothing was removed.\n"),
              std::string::npos)
        << r.out;
    r = cli({"clean"});
    // History was left behind the link, so the clean fails with 1 while still printing its report.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("traces were left"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_GT(listed(r.out, "removed"), 0u);
    EXPECT_NE(r.out.find(std::to_string(listed(r.out, "removed") + 3) + " trace(s) removed.\n"),
              std::string::npos)
        << r.out;

    // Without the link nothing is left: History is simply missing.
    std::filesystem::remove(profile + "/History");
    r = cli({"clean"});
    // A missing database leaves nothing, so the exit code is 0. The cache and cookies were already
    // removed, hence the counts of 0.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  Chromium \"Default\": cache: 0 bytes, cookies: 0; skipped: History is "
                         "missing\n"),
              std::string::npos)
        << r.out;
}

TEST_F(CleanCliTest, NothingSwitchedOnAndBadOption) {
    TraceWorld world;
    auto r = cli({"clean"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("No cleaning task is switched on"), std::string::npos);
    EXPECT_EQ(world.remaining(), TraceWorld::allGroups());
    // An unknown option gives exit code 2 and the usage text on stderr.
    r = cli({"clean", "--bogus"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: cloakline-cli clean [--dry-run]"), std::string::npos);
}

TEST_F(CleanCliTest, TracesMadeFromTheCommandLineAreCleaned) {
    cl::platform::Paths::ensureDriveFolders();
    const std::string cookieFile =
        "Documents and Settings/" + cl::platform::Paths::userName() + "/Cookies/me@site[1].txt";
    TraceWorld::put(*cl::platform::Paths::specialFolder(cl::platform::SpecialFolder::Cookies) +
                        "\\me@site[1].txt",
                    "c");
    EXPECT_EQ(cli({"clean", "add-history", "http://site.example/", "Site"}).exitCode, 0);
    EXPECT_EQ(cli({"clean", "add-cache", "http://site.example/a.css", "--size", "12"}).exitCode, 0);
    EXPECT_EQ(
        cli({"clean", "add-cache", "Cookie:me@site.example/", "--cookie", "--file", cookieFile})
            .exitCode,
        0);
    // A --file path that climbs out with ../ is refused with exit code 1.
    EXPECT_EQ(cli({"clean", "add-cache", "http://x/", "--file", "../../etc/passwd"}).exitCode, 1);
    // A size that is not a number is a usage error, exit code 2.
    EXPECT_EQ(cli({"clean", "add-cache", "--size", "x"}).exitCode, 2);

    auto r = cli({"clean", "list"});
    EXPECT_EQ(r.out,
              "history http://site.example/  visits=1  title=Site\n"
              "cache Cookie:me@site.example/  type=0x00100000 (cookie)  size=0  file=" +
                  cookieFile +
                  "\n"
                  "cache http://site.example/a.css  type=0x00000001  size=12\n");

    // Only kIClean4 is on: the cookie entry and its file go, while the cache entry for a.css
    // stays.
    cl::core::RegDwordValue(settings::kIClean4).Set(1);
    r = cli({"clean"});
    EXPECT_NE(r.out.find("removed cache entry: Cookie:me@site.example/\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(cl::platform::Prefix::driveC() + "/" + cookieFile));
    r = cli({"clean", "list"});
    EXPECT_EQ(r.out.find("Cookie:"), std::string::npos);
    EXPECT_NE(r.out.find("a.css"), std::string::npos);
}

}  // namespace
