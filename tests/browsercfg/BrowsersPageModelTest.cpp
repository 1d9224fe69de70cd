// The Browsers page's model without widgets: each box reads and writes its own setting, and an
// absent or other value reads as off.
#include <gtest/gtest.h>

#include "browsercfg/BrowsersPageModel.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace settings = cl::core::settings;
using cl::browsercfg::BrowsersPageModel;
using cl::core::RegDwordValue;

// The index order matches the page's browser index b: 0 is Mozilla, 1 is Netscape, 2 is Opera.
const char* const kPaths[BrowsersPageModel::kBrowsers] = {settings::kMozilla, settings::kNetscape,
                                                          settings::kOpera};

class BrowsersPageModelTest : public cl::test::PrefixTest {};

TEST_F(BrowsersPageModelTest, EachBoxReadsItsSetting) {
    struct Case {
        int stored;  // -1: never written
        bool selected;
    };
    // The cases run in order for each browser, and each write carries over to the next case: first
    // unwritten, then 0, 1 and 2. Only a stored 1 reads as selected.
    const Case cases[] = {{-1, false}, {0, false}, {1, true}, {2, false}};
    for (int b = 0; b < BrowsersPageModel::kBrowsers; ++b) {
        for (const Case& c : cases) {
            if (c.stored >= 0) RegDwordValue(kPaths[b]).Set(static_cast<unsigned>(c.stored));
            EXPECT_EQ(BrowsersPageModel::selected(b), c.selected) << b << " " << c.stored;
        }
    }
}

TEST_F(BrowsersPageModelTest, ABoxWritesOnlyItsOwnSetting) {
    struct Case {
        int browser;
        bool on;
        unsigned mozilla, netscape, opera;  // 7: never written
    };
    // The expected values build up across rows. Row 3 turns Netscape from 1 to 0 and keeps
    // Mozilla's 1 from row 2. Row 4 turns Opera off while it was never written, so it stays 7,
    // because select writes nothing for a box that is already off.
    const Case cases[] = {
        {1, true, 7, 1, 7},  {0, true, 1, 1, 7},
        {1, false, 1, 0, 7}, {2, false, 1, 0, 7},  // already off: nothing to write
        {2, true, 1, 0, 1},  {2, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        BrowsersPageModel::select(c.browser, c.on);
        // The default 7 lets the check tell a value that was never written apart from a stored 0.
        EXPECT_EQ(RegDwordValue(settings::kMozilla, 7).Get(), c.mozilla) << c.browser;
        EXPECT_EQ(RegDwordValue(settings::kNetscape, 7).Get(), c.netscape) << c.browser;
        EXPECT_EQ(RegDwordValue(settings::kOpera, 7).Get(), c.opera) << c.browser;
        EXPECT_EQ(BrowsersPageModel::selected(c.browser), c.on);
    }
}

}  // namespace
