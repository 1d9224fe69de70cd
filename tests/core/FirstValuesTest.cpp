// The first start in a prefix: the first values appear where absent, values a prefix already
// holds stay, and a later start writes none of them again.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/FirstValues.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/SettingPath.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace st = cl::core::settings;
using cl::core::FirstValue;
using cl::core::kFirstValues;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;
using cl::platform::Hive;
using cl::platform::Registry;

class FirstValuesTest : public cl::test::PrefixTest {
  protected:
    static bool present(const FirstValue& v) {
        if (v.text) {
            RegStringValue value(v.path);
            return value.readFlag();
        }
        RegDwordValue value(v.path);
        return value.readFlag();
    }
    static bool holdsFirstValue(const FirstValue& v) {
        if (v.text) return RegStringValue(v.path).Get() == v.text;
        return RegDwordValue(v.path).Get() == v.number;
    }
    static void remove(const char* path) {
        const auto sp = cl::core::splitValuePath(path);
        Registry::deleteValue(Hive::LocalMachine, sp.keyPath, sp.valueName);
    }
};

TEST_F(FirstValuesTest, ANewPrefixGetsEveryFirstValue) {
    for (const FirstValue& v : kFirstValues)
        ASSERT_FALSE(present(v)) << v.path;
    ASSERT_TRUE(cl::core::ensureInstalled());
    for (const FirstValue& v : kFirstValues) {
        EXPECT_TRUE(holdsFirstValue(v)) << v.path;
        EXPECT_GT(std::string(v.reason).size(), 10u) << v.path;
    }
    // What the first start needs, by name.
    EXPECT_EQ(RegDwordValue(st::kCLWebsite).Get(), 1u);
    EXPECT_EQ(RegDwordValue(st::kPDThreadNr).Get(), 5u);
    EXPECT_EQ(RegDwordValue(st::kLocalPort, 0).Get(), 8080u);
    EXPECT_EQ(RegDwordValue(st::kShowTooltips).Get(), 1u);
    EXPECT_EQ(RegDwordValue(st::kFirstRunPage1).Get(), 1u);
    EXPECT_EQ(RegDwordValue(st::kFirstRunPage2).Get(), 1u);
    EXPECT_EQ(RegStringValue(st::kLastMode).Get(), "Manual");
    EXPECT_GT(RegDwordValue(st::kAutoTimer).Get(), 0u);
    EXPECT_NE(RegStringValue(st::kSleep).Get(), "");
}

TEST_F(FirstValuesTest, ValuesThePrefixHoldsStay) {
    // Set before the first start (a script, an older version): each one is kept.
    RegDwordValue(st::kLocalPort).Set(9090);
    RegDwordValue(st::kCLWebsite).Write();  // 0, written
    RegStringValue(st::kLastMode).Set("Automatic");
    ASSERT_TRUE(cl::core::ensureInstalled());
    EXPECT_EQ(RegDwordValue(st::kLocalPort).Get(), 9090u);
    EXPECT_EQ(RegDwordValue(st::kCLWebsite, 7).Get(), 0u);
    EXPECT_EQ(RegStringValue(st::kLastMode).Get(), "Automatic");
    EXPECT_EQ(RegDwordValue(st::kPDThreadNr).Get(), 5u);

    // An installed prefix: values the user removed or changed are not given back.
    remove(st::kShowTooltips);
    RegDwordValue(st::kFirstRunPage1).Set(0);
    ASSERT_TRUE(cl::core::ensureInstalled());
    EXPECT_FALSE(RegDwordValue(st::kShowTooltips).readFlag());
    EXPECT_EQ(RegDwordValue(st::kFirstRunPage1).Get(), 0u);
}

TEST_F(FirstValuesTest, AGoneProgramIsLookedForBesideTheRunningOne) {
    const std::string here = cl::core::programDir() + "cloakline";
    if (::access(here.c_str(), X_OK) != 0) GTEST_SKIP() << "no cloakline beside the test";
    ASSERT_TRUE(cl::core::ensureInstalled());
    RegStringValue(st::kAppFullPath).Set(world_.dir() + "/gone/cloakline");
    ASSERT_TRUE(cl::core::ensureInstalled());
    EXPECT_EQ(RegStringValue(st::kAppFullPath).Get(), here);
    // One that is still there is left alone.
    const std::string other = world_.dir() + "/cloakline";
    ASSERT_EQ(::symlink(here.c_str(), other.c_str()), 0);
    RegStringValue(st::kAppFullPath).Set(other);
    ASSERT_TRUE(cl::core::ensureInstalled());
    EXPECT_EQ(RegStringValue(st::kAppFullPath).Get(), other);
}

// The Browsers page starts with the browsers the user has a profile of ticked (a Firefox that
// is a Snap counts), the others unticked; a tick the prefix holds stays as it is.
TEST_F(FirstValuesTest, TheFirstStartTicksTheBrowsersThatHaveAProfile) {
    struct Row {
        const char* name;
        std::vector<std::string> folders;  // below HOME
        std::string profilesIni;           // below HOME, "" for none
        unsigned mozilla, netscape, opera;
    };
    const Row rows[] = {
        {"no browser", {}, "", 0, 0, 0},
        {"Firefox of the distribution",
         {".mozilla/firefox/a.default"},
         ".mozilla/firefox/profiles.ini",
         1,
         0,
         0},
        {"Firefox as a Snap, and Opera",
         {"snap/firefox/common/.mozilla/firefox/x", ".opera"},
         "snap/firefox/common/.mozilla/firefox/profiles.ini",
         1,
         0,
         1},
        {"a Firefox folder without profiles, and Netscape",
         {".mozilla/firefox", ".netscape"},
         "",
         0,
         1,
         0},
    };
    const std::string home = world_.home();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new prefix in a new home each time.
        for (const char* f : {".mozilla", "snap", ".opera", ".netscape"})
            std::filesystem::remove_all(home + "/" + f);
        for (const char* v :
             {st::kAppPath.path, st::kMozilla.path, st::kNetscape.path, st::kOpera.path})
            remove(v);
        for (const auto& f : row.folders)
            std::filesystem::create_directories(home + "/" + f);
        if (!row.profilesIni.empty()) {
            ASSERT_TRUE(cl::platform::writeFileAtomic(home + "/" + row.profilesIni,
                                                      "[Profile0]\nName=a\nPath=x\n"));
        }
        ASSERT_TRUE(cl::core::ensureInstalled());
        EXPECT_EQ(RegDwordValue(st::kMozilla).Get(), row.mozilla);
        EXPECT_EQ(RegDwordValue(st::kNetscape).Get(), row.netscape);
        EXPECT_EQ(RegDwordValue(st::kOpera).Get(), row.opera);
    }
    // An unticked Firefox the prefix holds stays unticked.
    std::filesystem::create_directories(home + "/.mozilla/firefox");
    ASSERT_TRUE(cl::platform::writeFileAtomic(home + "/.mozilla/firefox/profiles.ini",
                                              "[Profile0]\nName=a\nPath=x\n"));
    remove(st::kAppPath);
    RegDwordValue(st::kMozilla).Store(0);
    ASSERT_TRUE(cl::core::ensureInstalled());
    EXPECT_EQ(RegDwordValue(st::kMozilla, 7).Get(), 0u);
}

}  // namespace
