// Cloakline's Browsers page on the offscreen platform: the boxes follow and write their
// settings, Settings starts Tunewright with its word, Update opens what the program passes,
// and the help tooltips show only while ShowTooltips is 1.
#include <QCheckBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "browsercfg/qt/BrowsersPage.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "tests/support/FakeTunewright.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace settings = cl::core::settings;
using cl::browsercfg::BrowsersPage;

unsigned value(const char* path) {
    return cl::core::RegDwordValue(path, 7).Get();
}

class BrowsersPageTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override { cl::test::qtApp(); }
};

TEST_F(BrowsersPageTest, BoxesFollowAndWriteTheirSettings) {
    cl::core::RegDwordValue(settings::kNetscape).Set(1);
    BrowsersPage page;
    EXPECT_TRUE(page.internetExplorerBox()->isChecked());
    EXPECT_FALSE(page.internetExplorerBox()->isEnabled());
    EXPECT_FALSE(page.browserBox(0)->isChecked());
    EXPECT_TRUE(page.browserBox(1)->isChecked());
    EXPECT_FALSE(page.browserBox(2)->isChecked());

    page.browserBox(0)->click();
    page.browserBox(1)->click();
    EXPECT_EQ(value(settings::kMozilla), 1u);
    EXPECT_EQ(value(settings::kNetscape), 0u);
    EXPECT_EQ(value(settings::kOpera), 7u);  // never touched, never written

    // Another program changes a selection: the page shows it when it is shown again.
    cl::core::RegDwordValue(settings::kOpera).Set(1);
    page.show();
    EXPECT_TRUE(page.browserBox(2)->isChecked());
}

TEST_F(BrowsersPageTest, SettingsStartsTunewrightAndUpdateOpensTheDialog) {
    cl::test::FakeTunewright tunewright(world_.dir());
    int updates = 0;
    BrowsersPage page({{}, [&] { ++updates; }});
    page.settingsButton()->click();
    EXPECT_EQ(tunewright.words(1), std::vector<std::string>{"1config_visible"});
    page.updateButton()->click();
    EXPECT_EQ(updates, 1);
}

TEST_F(BrowsersPageTest, TooltipsOnlyWhileShowTooltipsIsOne) {
    BrowsersPage page;
    page.show();
    cl::core::RegDwordValue(settings::kShowTooltips).Set(0);
    EXPECT_TRUE(cl::test::shownTooltip(page.settingsButton()).isEmpty());
    cl::core::RegDwordValue(settings::kShowTooltips).Set(1);
    EXPECT_TRUE(cl::test::shownTooltip(page.settingsButton()).contains("Advanced Settings"));
    EXPECT_TRUE(cl::test::shownTooltip(page.updateButton()).contains("Norvane website"));
}

}  // namespace
