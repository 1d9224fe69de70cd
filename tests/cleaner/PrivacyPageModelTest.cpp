// The Online Privacy page's model: the exact status texts, the handlers' writes, the
// interval's refusal.
#include <gtest/gtest.h>

#include "cleaner/PrivacyPageModel.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace settings = cl::core::settings;
using cl::cleaner::PrivacyPageModel;

class PrivacyPageModelTest : public cl::test::PrefixTest {};

// Reads with a default of 77, so a setting that was never written is told apart from a written 0
// or 1.
std::uint32_t dword(const char* path) {
    return cl::core::RegDwordValue(path, 77).Get();
}
// The "<absent>" default tells an unwritten Sleep apart from any stored text.
std::string text(const char* path) {
    return cl::core::RegStringValue(path, "<absent>").Get();
}

// The status starts empty. It then names the checked tasks in index order and, after two line
// feeds, the blocked code.
TEST_F(PrivacyPageModelTest, StatusWithCleaningAndActiveXOnly) {
    PrivacyPageModel page;
    EXPECT_EQ(page.fields().status, "");
    ASSERT_TRUE(page.onIntervalChanged("2"));
    page.onTaskToggled(0, true);
    page.onTaskToggled(3, true);
    page.onBlockActiveXToggled(true);
    page.onAutoCleanToggled(true);
    EXPECT_EQ(page.fields().status,
              "Your internet browser is being cleaned every <<2>> minutes of the following: "
              " <<Internet History>> <<Internet Cookies>>"
              "\n\nThe following invasive code is being blocked:  <<ActiveX>> ");
}

// Each row sets automatic cleaning, the six task boxes, the two blocking boxes and the Sleep text,
// then gives the exact status expected.
TEST_F(PrivacyPageModelTest, StatusTable) {
    struct Case {
        bool autoClean;
        std::array<bool, 6> tasks;
        bool activeX, js;
        const char* sleep;
        const char* status;
    } cases[] = {
        // Automatic cleaning off: the blocking sentence alone, without line feeds.
        {false,
         {1, 1, 1, 1, 1, 1},
         true,
         true,
         "2",
         "The following invasive code is being blocked:  <<ActiveX>>  <<JavaScript>> "},
        // On, but no task checked: no cleaning sentence.
        {true, {0, 0, 0, 0, 0, 0}, false, false, "2", ""},
        {true,
         {0, 0, 0, 0, 0, 0},
         false,
         true,
         "2",
         "The following invasive code is being blocked:  <<JavaScript>> "},
        {true,
         {1, 1, 1, 1, 1, 1},
         false,
         false,
         "15",
         "Your internet browser is being cleaned every <<15>> minutes of the following: "
         " <<Internet History>> <<Typed URL>> <<Temporary Internet Files>> <<Internet Cookies>>"
         " <<Autocomplete Forms History>> <<Autocomplete Password History>>"},
        // Sleep shown as stored, whatever it holds.
        {true,
         {0, 1, 0, 0, 0, 0},
         false,
         true,
         "",
         "Your internet browser is being cleaned every <<>> minutes of the following: "
         " <<Typed URL>>\n\nThe following invasive code is being blocked:  <<JavaScript>> "},
        {false, {0, 0, 0, 0, 0, 0}, false, false, "2", ""},
    };
    for (const auto& c : cases) {
        cl::test::TempPrefix prefix;
        // An empty sleep text in a row means Sleep is not written at all, and the status then
        // shows "<<>>".
        if (*c.sleep) cl::core::RegStringValue(settings::kSleep).Set(c.sleep);
        PrivacyPageModel page;
        // The toggles are applied in a fixed order: tasks, ActiveX, JavaScript, then automatic
        // cleaning. The status is read after the last one.
        for (int i = 0; i < 6; ++i)
            page.onTaskToggled(i, c.tasks[i]);
        page.onBlockActiveXToggled(c.activeX);
        page.onBlockJSToggled(c.js);
        page.onAutoCleanToggled(c.autoClean);
        EXPECT_EQ(page.fields().status, c.status);
    }
}

TEST_F(PrivacyPageModelTest, HandlersWriteTheirSettingsAndReload) {
    PrivacyPageModel page;
    page.onTaskToggled(4, true);
    page.onBlockJSToggled(true);
    page.onBlockActiveXToggled(true);
    page.onAutoCleanToggled(true);
    EXPECT_EQ(dword(settings::kIClean5), 1u);
    // Still 77: the box for index 0 was never toggled, so its setting was never written.
    EXPECT_EQ(dword(settings::kIClean1), 77u);  // untouched boxes write nothing
    EXPECT_EQ(dword(settings::kEnableJS), 1u);
    EXPECT_EQ(dword(settings::kEnableActiveX), 1u);
    EXPECT_EQ(dword(settings::kAutoClean), 1u);
    page.onBlockJSToggled(false);
    page.onAutoCleanToggled(false);
    EXPECT_EQ(dword(settings::kEnableJS), 0u);
    EXPECT_EQ(dword(settings::kAutoClean), 0u);

    // Unchecking a box whose setting is absent writes nothing; AutoClean is always written.
    cl::test::TempPrefix fresh;
    // A fresh prefix with no settings. Unchecking task index 1 writes nothing, while turning
    // automatic cleaning off writes 0.
    PrivacyPageModel other;
    other.onTaskToggled(1, false);
    EXPECT_EQ(dword(settings::kIClean2), 77u);
    other.onAutoCleanToggled(false);
    EXPECT_EQ(dword(settings::kAutoClean), 0u);

    // Another writer's change shows at the next reload.
    cl::core::RegDwordValue(settings::kIClean3).Set(1);
    cl::core::RegStringValue(settings::kSleep).Set("12");
    // Any handler reloads the settings, so the JavaScript toggle brings in task index 2 and the
    // interval of 12 written just before by another writer.
    other.onBlockJSToggled(true);
    EXPECT_TRUE(other.fields().tasks[2]);
    EXPECT_EQ(other.fields().interval, 12u);
}

// AutoClean holds 2, so the box stays unchecked. Sleep "abc" gives an interval of 0, as in the
// sleepTextToNumber table at the end of the file.
TEST_F(PrivacyPageModelTest, LoadChecksAutoCleanOnlyWhenOne) {
    cl::core::RegDwordValue(settings::kAutoClean).Set(2);
    cl::core::RegStringValue(settings::kSleep).Set("abc");
    PrivacyPageModel page;
    EXPECT_FALSE(page.fields().autoClean);
    EXPECT_EQ(page.fields().interval, 0u);
}

// Typed values from 1 to 31999 are accepted and stored exactly as typed. Anything else, including
// empty text and a number past 32-bit range, shows 5, keeps Sleep at "7", and sets the
// bad-interval message.
TEST_F(PrivacyPageModelTest, IntervalOutsideRangeIsRefused) {
    struct Case {
        const char* typed;
        bool accepted;
        std::uint32_t shown;
    } cases[] = {{"1", true, 1},      {"31999", true, 31999}, {"0", false, 5},
                 {"32000", false, 5}, {"", false, 5},         {"99999999999", false, 5}};
    for (const auto& c : cases) {
        cl::test::TempPrefix prefix;
        cl::core::RegStringValue(settings::kSleep).Set("7");
        PrivacyPageModel page;
        EXPECT_EQ(page.onIntervalChanged(c.typed), c.accepted) << c.typed;
        EXPECT_EQ(page.fields().interval, c.shown) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(text(settings::kSleep), c.typed);
        } else {
            EXPECT_EQ(text(settings::kSleep), "7") << c.typed;
            EXPECT_EQ(page.fields().status, cl::cleaner::kBadIntervalMessage);
        }
    }
}

// Clean now runs the tasks switched on (here "Clean Typed URL", whose trace is a key) and
// shows the same message whether a task removed something, found nothing, or none was on.
TEST_F(PrivacyPageModelTest, CleanNowShowsSuccessWhateverRan) {
    using cl::platform::Hive;
    using cl::platform::Registry;
    const char* typedUrls = "Software\\Microsoft\\Internet Explorer\\TypedURLs";
    const std::string success = "\n\n\n\tCleaning task was performed successfully!";
    // A length of 24 takes the 23 visible characters of the literal plus its terminating null
    // character.
    ASSERT_TRUE(Registry::setValue(Hive::CurrentUser, typedUrls, "url1", cl::platform::kRegSz,
                                   std::string("http://visited.example/", 24)));
    PrivacyPageModel page;
    page.onTaskToggled(1, true);
    // The key is removed on the first press. The second press finds nothing left, and the press
    // made with the task off leaves the key in place, yet each shows the same message.
    EXPECT_EQ(page.cleanNow(), success);
    EXPECT_FALSE(Registry::keyExists(Hive::CurrentUser, typedUrls));  // the task ran
    EXPECT_EQ(page.cleanNow(), success);                              // nothing left to remove
    page.onTaskToggled(1, false);
    ASSERT_TRUE(Registry::setValue(Hive::CurrentUser, typedUrls, "url1", cl::platform::kRegSz,
                                   std::string("http://visited.example/", 24)));
    EXPECT_EQ(page.cleanNow(), success);
    EXPECT_TRUE(Registry::keyExists(Hive::CurrentUser, typedUrls));  // no task was on
}

// Per these cases, a leading space and a "+" are accepted and reading stops at the first
// non-digit. Negative or non-numeric text gives 0, and a value past the 32-bit range gives
// 4294967295.
TEST(SleepTextTest, NumberOfASleepText) {
    struct Case {
        const char* text;
        std::uint32_t n;
    } cases[] = {{"", 0},     {"0", 0},      {"2", 2},
                 {" 15", 15}, {"12abc", 12}, {"abc", 0},
                 {"-3", 0},   {"+4", 4},     {"99999999999", 4294967295u}};
    for (const auto& c : cases)
        EXPECT_EQ(cl::cleaner::sleepTextToNumber(c.text), c.n) << c.text;
}

}  // namespace
