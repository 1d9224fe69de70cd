// The Proxy Driver page on the offscreen platform over 200 rows, tested by scripted workers
// (the real proxy tests run in the live tests): the table and the progress follow the
// workers; Pause and Stop take effect at the click with the controls as the page sets them;
// Resume goes on; Save List writes Proxydriver.txt; a header click sorts.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "proxylist/ListFiles.h"
#include "tester/qt/DriverTableModel.h"
#include "tester/qt/ProxyDriverPage.h"
#include "tests/support/QtApp.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempPrefix.h"
#include "tests/tester/ScriptedWorker.h"
#include "ui/qt/CheckListBox.h"
#include "ui/qt/MessageBox.h"

namespace cl::tester {
namespace {

namespace settings = core::settings;
using test::waitFor;
using ui::MessageBox;

int countStatus(const DriverTableModel& t, const char* status) {
    int n = 0;
    for (const DriverRow& r : t.rows())
        n += r[kStatus] == status ? 1 : 0;
    return n;
}

class ProxyDriverPageTest : public test::PrefixTest {
  protected:
    void SetUp() override {
        test::qtApp();
        MessageBox::clearAnswers();
        core::RegStringValue(settings::kAppPath).Set(world_.prefix() + "/app/");
        // Ports 1 and 2 pass (with and without POST), port 3 fails.
        std::string list;
        for (int i = 0; i < 200; ++i)
            list += "10.0." + std::to_string(i / 100) + "." + std::to_string(i % 100) + ":" +
                    std::to_string(1 + i % 3) + "\r\n";
        ASSERT_TRUE(platform::writeFileAtomic(
            world_.prefix() + "/app/" + proxylist::kCustomProxyFile, list));
    }
    void TearDown() override { MessageBox::clearAnswers(); }
    ProxyDriverModel::Hooks quietHooks() {
        ProxyDriverModel::Hooks h;
        h.tunewright = [this](const char* w) { words_.emplace_back(w); };
        h.makeWorker = test::ScriptedWorker::factory(script_);
        return h;
    }

    test::WorkerScript script_;
    std::vector<std::string> words_;
};

TEST_F(ProxyDriverPageTest, RunPauseResumeStopAndSave) {
    ProxyDriverPage page(quietHooks());
    page.setRestartDelay(std::chrono::milliseconds(0));
    page.show();
    page.ownListRadio()->click();
    ASSERT_EQ(page.tableModel()->rowCount(), 200);
    EXPECT_EQ(countStatus(*page.tableModel(), kStatusNotTestedFill), 200);
    EXPECT_FALSE(page.checklist()->isEnabled());

    // Fifteen rows are tested, then every worker holds a row in flight.
    script_.setBudget(15);
    page.threadBox()->setValue(10);
    page.startButton()->click();
    EXPECT_FALSE(page.startButton()->isEnabled());
    EXPECT_TRUE(page.pauseButton()->isEnabled());
    EXPECT_TRUE(page.stopButton()->isEnabled());
    EXPECT_FALSE(page.ownListRadio()->isEnabled());
    EXPECT_FALSE(page.importButton()->isEnabled());
    EXPECT_FALSE(page.saveButton()->isEnabled());
    EXPECT_EQ(words_, std::vector<std::string>{"6IE_unconfig"});

    // The table and the progress follow the workers without any call of the test's.
    ASSERT_TRUE(waitFor([&] {
        return countStatus(*page.tableModel(), kStatusTested) +
                   countStatus(*page.tableModel(), kStatusFailed) ==
               15;
    }));
    ASSERT_TRUE(waitFor([&] { return countStatus(*page.tableModel(), kStatusRunning) == 10; }));
    EXPECT_GT(page.progressBar()->value(), 0);
    EXPECT_TRUE(page.testedLabel()->text().endsWith("of 200 tested"));

    page.pauseButton()->click();
    EXPECT_EQ(page.model().state(), DriverState::Paused);
    EXPECT_EQ(countStatus(*page.tableModel(), kStatusRunning), 0);
    EXPECT_GT(countStatus(*page.tableModel(), kStatusPaused), 0);
    EXPECT_FALSE(page.startButton()->isEnabled());
    EXPECT_FALSE(page.pauseButton()->isEnabled());
    EXPECT_FALSE(page.stopButton()->isEnabled());
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_TRUE(page.restartTimerActive());
    // The pause has joined every worker: whatever a held one tried to write after it is
    // already refused.
    EXPECT_EQ(script_.live, 0);
    page.refresh();
    // The rows in flight and those not yet handed out.
    EXPECT_EQ(countStatus(*page.tableModel(), kStatusPaused), 200 - 15);
    for (const DriverRow& r : page.tableModel()->rows())
        EXPECT_NE(r[kDetails], test::kLateWrite);

    // The restart delay brings Start back as Resume.
    ASSERT_TRUE(waitFor([&] { return page.startButton()->isEnabled(); }));
    EXPECT_EQ(page.startButton()->text(), kResumeButton);
    EXPECT_TRUE(page.stopButton()->isEnabled());
    const int testedAtPause = countStatus(*page.tableModel(), kStatusTested);
    script_.setBudget(30);
    page.startButton()->click();
    ASSERT_TRUE(waitFor(
        [&] { return countStatus(*page.tableModel(), kStatusTested) >= testedAtPause + 10; }));
    ASSERT_TRUE(waitFor([&] { return countStatus(*page.tableModel(), kStatusRunning) == 10; }));

    page.stopButton()->click();
    EXPECT_EQ(page.model().state(), DriverState::Idle);
    EXPECT_EQ(countStatus(*page.tableModel(), kStatusRunning), 0);
    EXPECT_FALSE(page.startButton()->isEnabled());
    EXPECT_FALSE(page.pauseButton()->isEnabled());
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_EQ(page.progressBar()->value(), page.progressBar()->maximum());
    ASSERT_TRUE(waitFor([&] { return page.startButton()->isEnabled(); }));
    EXPECT_EQ(page.startButton()->text(), kStartButton);

    // What the workers wrote is what the table shows.
    for (const DriverRow& r : page.tableModel()->rows()) {
        if (r[kStatus] != kStatusTested) continue;
        EXPECT_EQ(r[kAvailable], kTextAvailable) << r[kProxyPort];
        EXPECT_EQ(r[kSupportsPost], r[kProxyPort].back() == '1' ? "Yes" : "No") << r[kProxyPort];
    }

    page.topRadio()->click();
    page.topBox()->setValue(25);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    page.saveButton()->click();
    EXPECT_EQ(MessageBox::lastText().toStdString(), kMsgListSaved);
    const std::string saved =
        platform::readFile(world_.prefix() + "/app/" + proxylist::kProxyDriverFile).value_or("");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 25) << saved;
}

// The country box's face says what its list shows ticked, whether the tick came from the mouse
// or from the keyboard in the open list; and what is ticked is what the page will test.
TEST_F(ProxyDriverPageTest, TheCountryBoxFaceFollowsItsTicksFromMouseAndKeyboard) {
    ASSERT_TRUE(platform::writeFileAtomic(
        world_.prefix() + "/app/" + proxylist::kFullProxyDriverListFile,
        "192.0.2.1:8080->Unknown <br />\r\n192.0.2.2:3128->Unknown (anonymous) <br />\r\n"));
    const struct {
        const char* way;
        std::function<void(QAbstractItemView*, const QModelIndex&)> tick;
    } ways[] = {
        {"mouse",
         [](QAbstractItemView* view, const QModelIndex& index) {
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                               view->visualRect(index).center());
         }},
        {"keyboard",
         [](QAbstractItemView* view, const QModelIndex& index) {
             view->setCurrentIndex(index);
             QTest::keyClick(view, Qt::Key_Space);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ProxyDriverPage page(quietHooks());
        page.show();
        page.ourListRadio()->click();
        ui::CheckListBox* box = page.checklist();
        ASSERT_EQ(box->count(), 2);  // "Check all", "Unknown"
        EXPECT_EQ(box->caption(), "Choose countries");
        box->showPopup();
        ASSERT_TRUE(waitFor([&] { return box->view()->isVisible(); }));
        way.tick(box->view(), box->model()->index(0, 0));  // "Check all"
        const auto entries = page.model().checklist();
        ASSERT_EQ(entries.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(entries[static_cast<std::size_t>(i)].checked) << i;
            EXPECT_TRUE(box->isChecked(i)) << i;
        }
        EXPECT_EQ(box->caption(), "All countries");
        EXPECT_TRUE(box->view()->isVisible()) << "a tick keeps the list open";
        box->hidePopup();
        EXPECT_EQ(page.tableModel()->rowCount(), 2);
    }
}

TEST_F(ProxyDriverPageTest, HeaderClickSortsAndUnsavedQuestionKeepsItsBox) {
    ProxyDriverPage page(quietHooks());
    page.ownListRadio()->click();
    page.threadBox()->setValue(10);
    page.startButton()->click();
    ASSERT_TRUE(waitFor([&] { return page.model().state() == DriverState::Idle; }));
    page.refresh();  // the last queued refresh may still be on its way
    EXPECT_EQ(page.testedLabel()->text().toStdString(), "200 of 200 tested");

    // Response Time: measured rows first, in rising order, "N / A" last.
    emit page.tableView()->horizontalHeader()->sectionClicked(kResponseTime);
    const auto rows = page.tableModel()->rows();
    double last = 0;
    bool seenNA = false;
    for (const DriverRow& r : rows) {
        if (r[kResponseTime] == kNA) {
            seenNA = true;
            continue;
        }
        EXPECT_FALSE(seenNA) << "a time after N / A";
        const double t = std::atof(r[kResponseTime].c_str());
        EXPECT_GE(t, last);
        last = t;
    }

    // Back to our list: the unsaved results are asked about, and the box is remembered.
    page.ourListRadio()->click();
    MessageBox::setNextHandler([](QDialog& d) {
        d.findChild<QCheckBox*>("dontShowAgain")->setChecked(true);
        return int(QDialog::Rejected);
    });
    page.checklist()->showPopup();
    page.checklist()->hidePopup();
    EXPECT_EQ(core::RegDwordValue(settings::kRememberProxyDriverList).Get(), 2u);
}

}  // namespace
}  // namespace cl::tester
