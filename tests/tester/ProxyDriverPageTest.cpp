// The Proxy Driver page on the offscreen platform over 200 loopback proxies: live ones through a
// real tinyproxy, refusing ports and silent listeners, tested against the real web server. The
// table and the progress follow the workers; Pause and Stop take effect at the click with the
// controls as the page sets them; Resume goes on; Save List writes Proxydriver.txt.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest/QTest>

#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "proxylist/ListFiles.h"
#include "tester/qt/DriverTableModel.h"
#include "tester/qt/ProxyDriverPage.h"
#include "tests/support/Net.h"
#include "tests/support/QtApp.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"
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
        ASSERT_TRUE(web_.running());
        ASSERT_TRUE(proxy_.running());
        core::RegStringValue(settings::kAppPath).Set(world_.prefix() + "/app/");
        core::RegDwordValue(settings::kTestHttpTimeOut).Set(700);
        core::RegDwordValue(settings::kTestConnectTimeOut).Set(2000);
        silentFd_ = test::listenLoopback(256, silentPort_);
        const std::string closed = "127.0.0.1:" + std::to_string(test::freePort());
        std::string list;
        for (int i = 0; i < 200; ++i) {
            const std::string row = i % 5 < 2   ? proxy_.address()
                                    : i % 5 < 4 ? closed
                                                : "127.0.0.1:" + std::to_string(silentPort_);
            list += row + "\r\n";
        }
        ASSERT_TRUE(platform::writeFileAtomic(
            world_.prefix() + "/app/" + proxylist::kCustomProxyFile, list));
    }
    void TearDown() override {
        MessageBox::clearAnswers();
        if (silentFd_ >= 0) ::close(silentFd_);
    }
    ProxyDriverModel::Hooks quietHooks() {
        ProxyDriverModel::Hooks h;
        h.tunewright = [this](const char* w) { words_.emplace_back(w); };
        return h;
    }

    test::WebServer web_{world_.dir() + "/web"};
    test::Tinyproxy proxy_{world_.dir() + "/tinyproxy"};
    int silentFd_ = -1;
    int silentPort_ = 0;
    std::vector<std::string> words_;
};

TEST_F(ProxyDriverPageTest, RunPauseResumeStopAndSave) {
    ProxyDriverPage page(quietHooks());
    page.show();
    page.ownListRadio()->click();
    ASSERT_EQ(page.tableModel()->rowCount(), 200);
    EXPECT_EQ(countStatus(*page.tableModel(), kStatusNotTestedFill), 200);
    EXPECT_FALSE(page.checklist()->isEnabled());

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
    ASSERT_TRUE(waitFor([&] { return countStatus(*page.tableModel(), kStatusTested) >= 15; }));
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
    EXPECT_TRUE(page.pageTimerActive());
    const auto paused = page.tableModel()->rows();
    QTest::qWait(500);
    page.refresh();
    EXPECT_EQ(page.tableModel()->rows(), paused);  // paused workers write nothing more

    // Timer 100 brings Start back as Resume.
    ASSERT_TRUE(waitFor([&] { return page.startButton()->isEnabled(); }, 8000));
    EXPECT_EQ(page.startButton()->text(), kResumeButton);
    EXPECT_TRUE(page.stopButton()->isEnabled());
    const int testedAtPause = countStatus(*page.tableModel(), kStatusTested);
    page.startButton()->click();
    ASSERT_TRUE(waitFor(
        [&] { return countStatus(*page.tableModel(), kStatusTested) >= testedAtPause + 10; }));

    page.stopButton()->click();
    EXPECT_EQ(page.model().state(), DriverState::Idle);
    EXPECT_EQ(countStatus(*page.tableModel(), kStatusRunning), 0);
    EXPECT_FALSE(page.startButton()->isEnabled());
    EXPECT_FALSE(page.pauseButton()->isEnabled());
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_EQ(page.progressBar()->value(), page.progressBar()->maximum());
    ASSERT_TRUE(waitFor([&] { return page.startButton()->isEnabled(); }, 8000));
    EXPECT_EQ(page.startButton()->text(), kStartButton);

    // The refusing ports failed, the tinyproxy rows that ran passed.
    for (const DriverRow& r : page.tableModel()->rows()) {
        if (r[kStatus] != kStatusTested) continue;
        if (r[kProxyPort] == proxy_.address()) {
            EXPECT_EQ(r[kSupportsPost], "Yes");
        }
        EXPECT_EQ(r[kAvailable], kTextAvailable) << r[kProxyPort];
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

TEST_F(ProxyDriverPageTest, HeaderClickSortsAndUnsavedQuestionKeepsItsBox) {
    ProxyDriverPage page(quietHooks());
    page.ownListRadio()->click();
    page.threadBox()->setValue(10);
    page.startButton()->click();
    ASSERT_TRUE(waitFor([&] { return page.model().state() == DriverState::Idle; }, 120000));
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
