// The Online Privacy page on the offscreen platform, over a constructed drive: the controls
// follow and write the settings through the model, and Clean now first shows what will be
// removed, counted per task, removing nothing on Cancel and exactly that on Clean.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cleaner/qt/CleanPreviewDialog.h"
#include "cleaner/qt/OnlinePrivacyPage.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "tests/cleaner/TraceWorld.h"
#include "tests/support/QtApp.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempPrefix.h"
#include "ui/qt/MessageBox.h"

namespace {

namespace settings = cl::core::settings;
using cl::cleaner::CleanPreviewDialog;
using cl::cleaner::OnlinePrivacyPage;
using cl::test::TraceWorld;
using cl::ui::MessageBox;

class OnlinePrivacyPageTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        cl::test::qtApp();
        MessageBox::clearAnswers();
    }
    void TearDown() override { MessageBox::clearAnswers(); }
    static void setTask(int task, unsigned v) {
        cl::core::RegDwordValue(cl::cleaner::kTaskSwitch[task], 0).Set(v);
    }
};

TEST_F(OnlinePrivacyPageTest, ControlsWriteTheirSettingsAndTheStatusFollows) {
    cl::core::RegStringValue(settings::kSleep).Set("2");
    setTask(0, 1);
    OnlinePrivacyPage page;
    EXPECT_TRUE(page.taskBox(0)->isChecked());
    EXPECT_FALSE(page.taskBox(3)->isChecked());
    EXPECT_EQ(page.intervalEdit()->text(), "2");

    page.autoCleanBox()->click();
    page.taskBox(3)->click();
    page.blockActiveXBox()->click();
    EXPECT_EQ(cl::core::RegDwordValue(settings::kAutoClean).Get(), 1u);
    EXPECT_EQ(cl::core::RegDwordValue(cl::cleaner::kTaskSwitch[3], 0).Get(), 1u);
    EXPECT_EQ(cl::core::RegDwordValue(settings::kEnableActiveX).Get(), 1u);
    EXPECT_EQ(page.statusText()->toPlainText().toStdString(),
              "Your internet browser is being cleaned every <<2>> minutes of the following: "
              " <<Internet History>> <<Internet Cookies>>\n\nThe following invasive code is "
              "being blocked:  <<ActiveX>> ");

    // A refused interval: the box shows 5, Sleep keeps its value, the status says why.
    QTest::keyClicks(page.intervalEdit(), "0");  // "20" is accepted
    EXPECT_EQ(cl::core::RegStringValue(settings::kSleep).Get(), "20");
    page.intervalEdit()->clear();
    QTest::keyClicks(page.intervalEdit(), "0");
    EXPECT_EQ(page.intervalEdit()->text(), "5");
    EXPECT_EQ(cl::core::RegStringValue(settings::kSleep).Get(), "20");
    EXPECT_EQ(page.statusText()->toPlainText(),
              "Please specify a valid number for the autoclean task!!!");
}

TEST_F(OnlinePrivacyPageTest, CleanNowShowsWhatGoesThenCleansOnlyOnClean) {
    TraceWorld world;
    setTask(0, 1);  // history
    setTask(3, 1);  // cookies
    OnlinePrivacyPage page;
    const auto before = world.remaining();

    int historyCount = 0, cookieCount = 0, shownTasks = 0;
    MessageBox::setNextHandler([&](QDialog& d) {
        auto& preview = dynamic_cast<CleanPreviewDialog&>(d);
        historyCount = preview.count(0);
        cookieCount = preview.count(3);
        shownTasks = preview.list()->topLevelItemCount();
        preview.cancelButton()->click();
        return int(QDialog::Rejected);
    });
    page.cleanNowButton()->click();
    EXPECT_TRUE(page.cleaning());  // the dry run runs off the window's thread
    ASSERT_TRUE(cl::test::waitFor([&] { return !page.cleaning(); }));
    EXPECT_GT(historyCount, 0);
    EXPECT_GT(cookieCount, 0);
    EXPECT_EQ(shownTasks, 2);
    EXPECT_EQ(world.remaining(), before);  // Cancel removed nothing
    EXPECT_EQ(MessageBox::openedCount(), 1);

    MessageBox::setNextHandler([](QDialog& d) {
        dynamic_cast<CleanPreviewDialog&>(d).cleanButton()->click();
        return int(QDialog::Accepted);
    });
    MessageBox::setNextAnswer(QMessageBox::Ok);  // the success message
    page.cleanNowButton()->click();
    ASSERT_TRUE(cl::test::waitFor([&] { return !page.cleaning(); }));
    auto expected = TraceWorld::allGroups();
    for (int task : {1, 4})
        for (const auto& g : TraceWorld::groupsOfTask(task))
            expected.erase(g);
    EXPECT_EQ(world.remaining(), expected);
    EXPECT_EQ(MessageBox::lastText().toStdString(),
              "\n\n\n\tCleaning task was performed successfully!");
}

// A browser profile in HOME: the preview lists it with its counts, and after the clean the
// status says what it lost.
TEST_F(OnlinePrivacyPageTest, BrowsersAreShownInThePreviewAndTheStatus) {
    const std::string profile = TraceWorld::chromiumProfileWithCookies(
        world_.home(), "('a.test','s','1'),('b.test','t','2')");
    ASSERT_FALSE(profile.empty());
    setTask(3, 1);  // cookies
    OnlinePrivacyPage page;

    QStringList shown;
    MessageBox::setNextHandler([&](QDialog& d) {
        auto& preview = dynamic_cast<CleanPreviewDialog&>(d);
        EXPECT_EQ(preview.browserCount(), 1);
        for (int i = 0; i < preview.list()->topLevelItemCount(); ++i) {
            const auto* item = preview.list()->topLevelItem(i);
            for (int c = 0; c < item->childCount(); ++c)
                shown << item->text(0) + " / " + item->child(c)->text(0) + " / " +
                             item->child(c)->text(1);
        }
        preview.cleanButton()->click();
        return int(QDialog::Accepted);
    });
    MessageBox::setNextAnswer(QMessageBox::Ok);
    page.cleanNowButton()->click();
    ASSERT_TRUE(cl::test::waitFor([&] { return !page.cleaning(); }));
    EXPECT_TRUE(shown.contains("Chromium \"Default\" / Clean Internet Cookies / cookies: 2"))
        << shown.join("\n").toStdString();
    EXPECT_EQ(page.statusText()->toPlainText().toStdString(),
              "Last cleaning:\nChromium \"Default\": cookies: 2\n");
    EXPECT_EQ(MessageBox::lastText().toStdString(),
              "\n\n\n\tCleaning task was performed successfully!");
}

// A second press while the dry run runs stops it: no preview, nothing removed.
TEST_F(OnlinePrivacyPageTest, ASecondPressStops) {
    TraceWorld world;
    setTask(0, 1);
    OnlinePrivacyPage page;
    page.cleanNowButton()->click();
    EXPECT_EQ(page.cleanNowButton()->text(), "Stop");
    page.cleanNowButton()->click();
    ASSERT_TRUE(cl::test::waitFor([&] { return !page.cleaning(); }));
    EXPECT_EQ(MessageBox::openedCount(), 0);
    EXPECT_EQ(world.remaining(), TraceWorld::allGroups());
    EXPECT_EQ(page.cleanNowButton()->text(), "Clean now");
}

// The window's thread is free while the dry run and the clean run: an event posted just after
// each starts is handled before the step's end reaches the page (it is queued after it).
TEST_F(OnlinePrivacyPageTest, TheWindowTurnsWhileTheDryRunAndTheCleanRun) {
    TraceWorld world;
    setTask(0, 1);
    OnlinePrivacyPage page;
    std::vector<bool> cleaningSeen;  // page.cleaning() when each posted event ran
    const auto postCheck = [&] {
        QTimer::singleShot(0, &page, [&] { cleaningSeen.push_back(page.cleaning()); });
    };
    MessageBox::setNextHandler([&](QDialog& d) {
        dynamic_cast<CleanPreviewDialog&>(d).cleanButton()->click();
        postCheck();  // the clean starts as soon as this returns
        return int(QDialog::Accepted);
    });
    MessageBox::setNextAnswer(QMessageBox::Ok);
    page.cleanNowButton()->click();
    postCheck();
    ASSERT_TRUE(cl::test::waitFor([&] { return !page.cleaning(); }));
    EXPECT_EQ(cleaningSeen, (std::vector<bool>{true, true}));
    EXPECT_EQ(MessageBox::openedCount(), 2);  // the preview and the success message
    EXPECT_NE(world.remaining(), TraceWorld::allGroups());
}

}  // namespace
