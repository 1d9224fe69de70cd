// Windows path mapping onto the drive and the browser mounts, and sorted listings.
#include "platform/paths/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/Prefix.h"
#include "tests/support/TempPrefix.h"

namespace fs = std::filesystem;
using cl::platform::DirEntry;
using cl::platform::Paths;
using cl::platform::Prefix;
using cl::platform::SpecialFolder;

namespace {

// The helpers build expected host paths: the drive folder, the user's profile folder on it, and a
// one-byte file with its parent folders.
class PathsTest : public cl::test::PrefixTest {
  protected:
    std::string home() const { return world_.home(); }
    std::string drive() const { return Prefix::driveC(); }
    std::string user() const { return Paths::userName(); }
    std::string userDir() const { return drive() + "/Documents and Settings/" + user(); }
    static void touch(const std::string& p) {
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p) << "x";
    }
    static std::vector<std::string> names(const std::vector<DirEntry>& v) {
        std::vector<std::string> out;
        for (const auto& e : v)
            out.push_back(e.name);
        return out;
    }
};

// Fixed folders are derived from the user name; the temporary folder keeps a trailing backslash,
// the special folders do not.
TEST_F(PathsTest, FixedFoldersAndUser) {
    EXPECT_FALSE(user().empty());
    EXPECT_EQ(Paths::profileDir(), "C:\\Documents and Settings\\" + user());
    EXPECT_EQ(Paths::windowsDir(), "C:\\WINDOWS");
    EXPECT_EQ(Paths::tempDir(), Paths::profileDir() + "\\Local Settings\\Temp\\");
    EXPECT_EQ(*Paths::specialFolder(SpecialFolder::History),
              Paths::profileDir() + "\\Local Settings\\History");
    EXPECT_EQ(*Paths::specialFolder(SpecialFolder::TemporaryInternetFiles),
              Paths::profileDir() + "\\Local Settings\\Temporary Internet Files");
    EXPECT_EQ(*Paths::specialFolder(SpecialFolder::Cookies), Paths::profileDir() + "\\Cookies");
    EXPECT_EQ(Paths::homeDir(), home());
}

// toHost accepts a drive root with or without a separator, either slash and any case. Surplus ".."
// stops at the drive root: in "C:\a\..\..\..\etc\passwd" the first ".." undoes "a" and the next
// two stay at the root, giving drive()/etc/passwd. "." parts and trailing separators are dropped.
// Some profile folders are redirected into home, but a sibling name such as ProfilesX, or a ".."
// leading back out of the mount, stays on the drive. An absolute host path only has its
// backslashes turned into slashes. Other drive letters, relative paths and the empty string give
// "".
TEST_F(PathsTest, MappingTable) {
    const std::string pd = Paths::profileDir();
    const std::string ad = pd + "\\Application Data";
    const std::string u = user();
    struct Case {
        std::string win, host;
    } cases[] = {
        {"C:\\", drive()},
        {"C:", drive()},
        {"c:/WINDOWS/History", drive() + "/WINDOWS/History"},
        {Paths::tempDir() + "\\History", userDir() + "/Local Settings/Temp/History"},
        {"C:\\a\\..\\..\\..\\etc\\passwd", drive() + "/etc/passwd"},
        {"C:\\.\\x\\.\\y\\", drive() + "/x/y"},
        {ad + "\\Mozilla\\Firefox\\Profiles\\", home() + "/.config/mozilla/firefox"},
        {ad + "\\Mozilla\\Firefox\\Profiles\\x.default\\prefs.js",
         home() + "/.config/mozilla/firefox/x.default/prefs.js"},
        {"c:\\documents and settings\\" + u +
             "\\APPLICATION DATA\\opera\\opera\\PROFILE\\Opera6.ini",
         home() + "/.opera/Opera6.ini"},
        {ad + "\\Netscape\\", home() + "/.netscape"},
        {ad + "\\Mozilla\\Profiles\\Default User",
         userDir() + "/Application Data/Mozilla/Profiles/Default User"},
        {ad + "\\Mozilla\\Firefox\\ProfilesX",
         userDir() + "/Application Data/Mozilla/Firefox/ProfilesX"},
        {ad + "\\Mozilla\\Firefox\\Profiles\\..\\profiles.ini",
         userDir() + "/Application Data/Mozilla/Firefox/profiles.ini"},
        {"/usr/lib/opera\\Opera6.ini", "/usr/lib/opera/Opera6.ini"},
        {"D:\\x", ""},
        {"relative\\x", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::toHost(c.win), c.host) << c.win;
}

// After ensureDriveFolders has made the drive tree, toHost takes the spelling of entries that
// already exist, so "windows" becomes WINDOWS and "cookies" becomes Cookies; a file on a mount
// keeps its own lower-case name.
TEST_F(PathsTest, ExistingEntriesAreFoundIgnoringCase) {
    ASSERT_TRUE(Paths::ensureDriveFolders());
    EXPECT_TRUE(fs::is_directory(userDir() + "/Local Settings/History"));
    EXPECT_EQ(Paths::toHost("C:\\windows\\x"), drive() + "/WINDOWS/x");
    EXPECT_EQ(Paths::toHost("c:\\DOCUMENTS AND SETTINGS\\" + user() + "\\cookies"),
              userDir() + "/Cookies");
    touch(home() + "/.opera/opera6.ini");
    EXPECT_EQ(Paths::toHost(Paths::profileDir() +
                            "\\Application Data\\Opera\\Opera\\profile\\Opera6.ini"),
              home() + "/.opera/opera6.ini");
}

// With no classic folder the profiles path maps to the .config location; once the classic folder
// exists, firefoxRoot and the mapping both move to it.
TEST_F(PathsTest, FirefoxRootPrefersClassicFolder) {
    const std::string profiles =
        Paths::profileDir() + "\\Application Data\\Mozilla\\Firefox\\Profiles";
    EXPECT_EQ(Paths::toHost(profiles), home() + "/.config/mozilla/firefox");
    fs::create_directories(home() + "/.mozilla/firefox");
    EXPECT_EQ(Paths::firefoxRoot(), home() + "/.mozilla/firefox");
    EXPECT_EQ(Paths::toHost(profiles + "\\profiles.ini"),
              home() + "/.mozilla/firefox/profiles.ini");
}

// list compares names in upper case; '_' (0x5F) sorts after 'Z' (0x5A), which is why "_x" comes
// last. isDir holds only for the real folder "sub", not for the link to it, and readOnly only for
// the file marked read-only. Patterns match ignoring case, and "?" takes exactly one character.
TEST_F(PathsTest, ListingIsSortedIgnoringCaseAndFiltered) {
    const std::string dir = drive() + "/list";
    for (const char* f : {"b.txt", "A.txt", "c", "_x", "Z", "PREFS.JS"})
        touch(dir + "/" + f);
    fs::create_directories(dir + "/sub");
    fs::create_directory_symlink(dir + "/sub", dir + "/link");
    Paths::setReadOnly(dir + "/c", true);

    // The folder is named in upper case here but was created as "list", so the lookup ignores
    // case.
    auto all = Paths::list("C:\\LIST", "*.*");
    ASSERT_TRUE(all);
    // Upper-case order puts "_" after the letters.
    EXPECT_EQ(names(*all), (std::vector<std::string>{"A.txt", "b.txt", "c", "link", "PREFS.JS",
                                                     "sub", "Z", "_x"}));
    for (const auto& e : *all) {
        EXPECT_EQ(e.isDir, e.name == "sub") << e.name;
        EXPECT_EQ(e.readOnly, e.name == "c") << e.name;
    }
    EXPECT_EQ(names(*Paths::list("C:\\list", "prefs.js")), std::vector<std::string>{"PREFS.JS"});
    EXPECT_EQ(names(*Paths::list("C:\\list", "*.TXT")),
              (std::vector<std::string>{"A.txt", "b.txt"}));
    EXPECT_EQ(names(*Paths::list("C:\\list", "?")), (std::vector<std::string>{"c", "Z"}));
    // Clearing the flag must report success.
    EXPECT_TRUE(Paths::setReadOnly(dir + "/c", false));
    // A path that names a file gives no listing.
    EXPECT_FALSE(Paths::list("C:\\list\\c"));  // a file is not a folder
}

// A folder that does not exist and a drive letter with no mapping both give no listing.
TEST_F(PathsTest, UnlistableFolder) {
    EXPECT_FALSE(Paths::list("C:\\missing"));
    EXPECT_FALSE(Paths::list("Q:\\"));
}

TEST_F(PathsTest, ProfilesListThroughTheMount) {
    touch(home() + "/.mozilla/firefox/b.default/prefs.js");
    touch(home() + "/.mozilla/firefox/A.default-esr/prefs.js");
    touch(home() + "/.mozilla/firefox/profiles.ini");
    // The trailing backslash on the mounted path still lists the host folder, whose entries sort
    // ignoring case.
    auto v = Paths::list(Paths::profileDir() + "\\Application Data\\Mozilla\\Firefox\\Profiles\\");
    ASSERT_TRUE(v);
    EXPECT_EQ(names(*v), (std::vector<std::string>{"A.default-esr", "b.default", "profiles.ini"}));
}

// '*' takes any run of characters, including none, and '?' exactly one; case is ignored and the
// whole name must match, so "x.dat.bak" fails "*.dat". A pattern ending in ".*" also takes a name
// without a dot ("abc"), but not a longer one ("abcd").
TEST(PathsMatch, WildcardTable) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"abc", "a*", true},
        {"abc", "*.*", true},
        {"abc", "abc.*", true},
        {"abc.d", "abc.*", true},
        {"abcd", "abc.*", false},
        {"prefs.js", "PREFS.JS", true},
        {"prefs.jsx", "prefs.js", false},
        {"a", "?", true},
        {"ab", "?", false},
        {"", "*", true},
        {"index.dat", "*.dat", true},
        {"x.dat.bak", "*.dat", false},
        {"aXbXc", "a*b*c", true},
        {"abc", "a*b*c*d", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::matches(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

}  // namespace
